# The pedal as a program of its own: JUCE's standalone wrapper around the same processor
# and editor, playing through JACK or ALSA.

target_link_libraries (ZR7Delay PRIVATE juce::juce_audio_utils juce::juce_audio_devices)

# JACK is off in JUCE by default; the framework loads libjack at run time when a user picks
# it, so the program still starts without a JACK server.
target_compile_definitions (ZR7Delay PUBLIC $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>)

# A name a shell can start.
set_target_properties (ZR7Delay_Standalone PROPERTIES OUTPUT_NAME zr7-delay)

# SIGTERM quits as the window's close button does (POSIX signals: not on Windows).
if (UNIX)
    set (ZR7_STANDALONE_SOURCES ${PROJECT_SOURCE_DIR}/source/StandaloneSignals.cpp)
    target_sources (ZR7Delay_Standalone PRIVATE ${ZR7_STANDALONE_SOURCES})
    zr7_strict_sources (${ZR7_STANDALONE_SOURCES})
endif()
