# JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, a vector, on the audio thread
# for every block it processes: one allocation a block in every host. 7.0.6 takes the mapping
# by reference. The VST3 bundle's wrapper reads a copy of that one framework header with the
# reference taken, made here from the installed header; the installed files stay as they are,
# and so does every other target (the framework's VST3 hosting in the tests and tools included).

if (NOT JUCE_VERSION VERSION_LESS 7.0.6)
    return()
endif()

get_target_property (ZR7_VST3_MODULES_DIR juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set (ZR7_VST3_COMMON_HEADER "juce_audio_processors/format_types/juce_VST3Common.h")
set (ZR7_VST3_COMMON_SOURCE "${ZR7_VST3_MODULES_DIR}/${ZR7_VST3_COMMON_HEADER}")
set (ZR7_VST3_FIX_DIR "${CMAKE_BINARY_DIR}/vst3-channel-mapping-fix")

file (READ "${ZR7_VST3_COMMON_SOURCE}" ZR7_VST3_COMMON_TEXT)
set (ZR7_VST3_COPY_LINE "            const auto mapping = map[busIndex];")
set (ZR7_VST3_REFERENCE_LINE "            const auto& mapping = map[busIndex];")

# The one line, exactly once: a header that differs from 7.0.5's is refused, not patched blindly.
string (REPLACE "${ZR7_VST3_COPY_LINE}" "" ZR7_VST3_WITHOUT_COPY "${ZR7_VST3_COMMON_TEXT}")
string (LENGTH "${ZR7_VST3_COMMON_TEXT}" ZR7_VST3_LENGTH_BEFORE)
string (LENGTH "${ZR7_VST3_WITHOUT_COPY}" ZR7_VST3_LENGTH_AFTER)
string (LENGTH "${ZR7_VST3_COPY_LINE}" ZR7_VST3_LINE_LENGTH)
math (EXPR ZR7_VST3_COPIES "(${ZR7_VST3_LENGTH_BEFORE} - ${ZR7_VST3_LENGTH_AFTER}) / ${ZR7_VST3_LINE_LENGTH}")

if (NOT ZR7_VST3_COPIES EQUAL 1)
    message (FATAL_ERROR "${ZR7_VST3_COMMON_SOURCE} holds the channel mapping's copy ${ZR7_VST3_COPIES} times, not once: "
                         "this JUCE ${JUCE_VERSION} is not the 7.0.5 whose VST3 wrapper the build corrects")
endif()

string (REPLACE "${ZR7_VST3_COPY_LINE}" "${ZR7_VST3_REFERENCE_LINE}" ZR7_VST3_FIXED_TEXT "${ZR7_VST3_COMMON_TEXT}")
set (ZR7_VST3_FIXED_HEADER "${ZR7_VST3_FIX_DIR}/${ZR7_VST3_COMMON_HEADER}")

# Written only when it changes, so that configuring again rebuilds nothing.
if (EXISTS "${ZR7_VST3_FIXED_HEADER}")
    file (READ "${ZR7_VST3_FIXED_HEADER}" ZR7_VST3_WRITTEN_TEXT)
endif()

if (NOT "${ZR7_VST3_WRITTEN_TEXT}" STREQUAL "${ZR7_VST3_FIXED_TEXT}")
    file (WRITE "${ZR7_VST3_FIXED_HEADER}" "${ZR7_VST3_FIXED_TEXT}")
endif()

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZR7_VST3_COMMON_SOURCE}")

# The wrapper includes the header by its module path: a folder searched first supplies the copy.
target_include_directories (ZR7Delay_VST3 BEFORE PRIVATE "${ZR7_VST3_FIX_DIR}")
