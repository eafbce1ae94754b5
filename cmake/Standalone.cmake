# The pedal as a program of its own: JUCE's standalone wrapper around the same processor
# and editor, playing through JACK or ALSA.

target_link_libraries (ZR7Delay PRIVATE juce::juce_audio_utils juce::juce_audio_devices)

# JACK is off in JUCE by default; the framework loads libjack at run time when a user picks
# it, so the program still starts without a JACK server.
target_compile_definitions (ZR7Delay PUBLIC $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>)

# A name a shell can start.
set_target_properties (ZR7Delay_Standalone PROPERTIES OUTPUT_NAME zr7-delay)

# Our own application around the framework's window and audio holder: it owns the settings
# file, and SIGTERM, SIGINT and SIGHUP quit as the window's close button does (POSIX: not on
# Windows).
if (UNIX)
    set (ZR7_STANDALONE_SOURCES
        ${PROJECT_SOURCE_DIR}/source/standalone/StandaloneApp.cpp
        ${PROJECT_SOURCE_DIR}/source/standalone/StandaloneSettings.cpp
        ${PROJECT_SOURCE_DIR}/source/standalone/SettingsFileReplacement.cpp
        ${PROJECT_SOURCE_DIR}/source/standalone/StandaloneSignals.cpp)
    target_sources (ZR7Delay_Standalone PRIVATE ${ZR7_STANDALONE_SOURCES})
    target_link_libraries (ZR7Delay_Standalone PRIVATE zr7_file_replacement)
    target_compile_definitions (ZR7Delay_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    zr7_strict_sources (${ZR7_STANDALONE_SOURCES})
endif()
