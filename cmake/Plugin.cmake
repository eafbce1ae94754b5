# The plug-in: its identity, its sources and its bundles. Every platform gets the VST3
# bundle; Linux, where many hosts speak LV2 first, also gets the LV2 bundle and the pedal as
# a program of its own.

option (ZR7_BUILD_LINUX_FORMATS "On Linux, build the LV2 bundle and the standalone program too" ON)

set (ZR7_FORMATS VST3)

if (ZR7_BUILD_LINUX_FORMATS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list (APPEND ZR7_FORMATS LV2 Standalone)
endif()

# What every build of the plug-in shares, the benchmark's plain-engine one included (bench/):
# the maker, an effect without MIDI, the framework it links.
set (ZR7_PLUGIN_TRAITS
    COMPANY_NAME "Brenvik Dodora"
    PLUGIN_MANUFACTURER_CODE Brnv
    VERSION 1.0.0
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

function (zr7_link_plugin_framework target)
    target_compile_definitions (${target} PUBLIC ${ZR7_JUCE_CONFIG})
    target_link_libraries (${target}
        PRIVATE
            juce::juce_audio_processors
            juce::juce_gui_extra
            zr7_build_flags
            zr7_image_libraries
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_lto_flags)
endfunction()

juce_add_plugin (ZR7Delay
    ${ZR7_PLUGIN_TRAITS}
    PRODUCT_NAME "ZR-7 Delay"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.brenvikdodora.zr7delay"
    PLUGIN_CODE Zr70
    FORMATS ${ZR7_FORMATS}
    LV2URI "https://brenvikdodora.com/plugins/zr7-delay")

# Replacing a file whole (source/files): how zr7-render puts its outputs in place and the
# standalone program saves its settings. Framework-free, as the two link different builds of
# the framework.
add_library (zr7_file_replacement STATIC ${PROJECT_SOURCE_DIR}/source/files/FileReplacement.cpp
                                         ${PROJECT_SOURCE_DIR}/source/files/FileReplacement.h)
zr7_strict_sources (${PROJECT_SOURCE_DIR}/source/files/FileReplacement.cpp)
set_target_properties (zr7_file_replacement PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
target_include_directories (zr7_file_replacement PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_link_libraries (zr7_file_replacement PRIVATE zr7_build_flags)

# Everything but the entry point, which a benchmark-only bundle replaces (bench/).
set (ZR7_PROCESSOR_SOURCES
    ${PROJECT_SOURCE_DIR}/source/PluginProcessor.cpp
    ${PROJECT_SOURCE_DIR}/source/PluginEditor.cpp
    ${PROJECT_SOURCE_DIR}/source/face/PolledSliderAttachment.cpp
    ${PROJECT_SOURCE_DIR}/source/engine/EchoLine.cpp
    ${PROJECT_SOURCE_DIR}/source/engine/EchoStrides.cpp
    ${PROJECT_SOURCE_DIR}/source/state/StateDocumentGuards.cpp
    ${PROJECT_SOURCE_DIR}/source/state/Base64BlockChecks.cpp
    ${PROJECT_SOURCE_DIR}/source/lv2/Lv2StateChecks.cpp
    ${PROJECT_SOURCE_DIR}/source/state/XmlTextChecks.cpp)
set (ZR7_SOURCES ${ZR7_PROCESSOR_SOURCES} ${PROJECT_SOURCE_DIR}/source/PluginEntry.cpp)

target_sources (ZR7Delay PRIVATE ${ZR7_SOURCES})
# Our headers are named from here: "engine/EchoStrides.h", "state/StateBlob.h".
target_include_directories (ZR7Delay PUBLIC ${PROJECT_SOURCE_DIR}/source)
zr7_strict_sources (${ZR7_SOURCES})

# The stride kernel is compiled on its own, outside link-time optimisation: inlined into the
# processor at link time it ran slower (a 512-sample block through the hosted bundle took 12
# to 16 % longer), and this way the bundle ships the code the engine benchmark measures. It
# is entered once per block, so the call costs nothing.
set_property (SOURCE ${PROJECT_SOURCE_DIR}/source/engine/EchoStrides.cpp APPEND PROPERTY COMPILE_OPTIONS
    "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-fno-lto>;$<$<CXX_COMPILER_ID:MSVC>:/GL->")

zr7_link_plugin_framework (ZR7Delay)

# A Windows program built here runs under Wine, which shows this machine's root as drive Z:
# the paths the tests are built with start there.
if (WIN32 AND CMAKE_HOST_UNIX)
    set (ZR7_BUILD_MACHINE_ROOT "Z:")
endif()

# Where the built bundle lands, for the tests and the install script.
set (ZR7_BUNDLE_DIR "${ZR7_BUILD_MACHINE_ROOT}$<TARGET_FILE_DIR:ZR7Delay>/VST3/ZR-7 Delay.vst3")

include (${CMAKE_CURRENT_LIST_DIR}/Vst3ChannelMappingFix.cmake)

if (TARGET ZR7Delay_LV2)
    include (${CMAKE_CURRENT_LIST_DIR}/Lv2Format.cmake)
endif()

if (TARGET ZR7Delay_Standalone)
    include (${CMAKE_CURRENT_LIST_DIR}/Standalone.cmake)
endif()

# The plug-in's own code beside a framework that can also host VST3 plug-ins, read and write
# audio files and, for the benchmarks, run the DSP module's peer: shared by the tests, the
# benchmarks, the fuzzer (which load the built bundle next to a directly driven processor)
# and zr7-render. Builds without the benchmarks skip the DSP module's compile.
if (ZR7_BUILD_TESTS OR ZR7_BUILD_BENCHMARKS OR ZR7_BUILD_FUZZER OR ZR7_BUILD_TOOLS)
    set (ZR7_FRAMEWORK_MODULES juce_audio_processors juce_audio_formats juce_gui_extra)

    if (ZR7_BUILD_BENCHMARKS)
        list (APPEND ZR7_FRAMEWORK_MODULES juce_dsp)
    endif()

    zr7_add_framework_library (zr7_framework
        MODULES ${ZR7_FRAMEWORK_MODULES}
        DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_MODAL_LOOPS_PERMITTED=1)

    add_library (zr7_host_core STATIC ${ZR7_SOURCES})
    set_target_properties (zr7_host_core PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    target_include_directories (zr7_host_core PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries (zr7_host_core PUBLIC zr7_framework)
endif()
