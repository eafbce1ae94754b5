# The plug-in: its identity, its sources and the VST3 bundle.

juce_add_plugin (ZR7Delay
    PRODUCT_NAME "ZR-7 Delay"
    COMPANY_NAME "Brenvik Dodora"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.brenvikdodora.zr7delay"
    PLUGIN_MANUFACTURER_CODE Brnv
    PLUGIN_CODE Zr70
    VERSION 1.0.0
    FORMATS VST3
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Everything but the entry point, which a benchmark-only bundle replaces (bench/).
set (ZR7_PROCESSOR_SOURCES
    ${PROJECT_SOURCE_DIR}/source/PluginProcessor.cpp
    ${PROJECT_SOURCE_DIR}/source/PluginEditor.cpp
    ${PROJECT_SOURCE_DIR}/source/EchoStrides.cpp
    ${PROJECT_SOURCE_DIR}/source/StateDocumentGuards.cpp
    ${PROJECT_SOURCE_DIR}/source/XmlTextChecks.cpp)
set (ZR7_SOURCES ${ZR7_PROCESSOR_SOURCES} ${PROJECT_SOURCE_DIR}/source/PluginEntry.cpp)

target_sources (ZR7Delay PRIVATE ${ZR7_SOURCES})
zr7_strict_sources (${ZR7_SOURCES})

target_compile_definitions (ZR7Delay PUBLIC ${ZR7_JUCE_CONFIG})

target_link_libraries (ZR7Delay
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        zr7_build_flags
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags)

# Where the built bundle lands, for the tests and the install script.
set (ZR7_BUNDLE_DIR "$<TARGET_FILE_DIR:ZR7Delay>/VST3/ZR-7 Delay.vst3")

# The plug-in's own code beside a framework that can also host VST3 plug-ins, read and write
# audio files and run the DSP module's peer: shared by the tests, the benchmarks, the fuzzer
# (which load the built bundle next to a directly driven processor) and zr7-render.
if (ZR7_BUILD_TESTS OR ZR7_BUILD_BENCHMARKS OR ZR7_BUILD_FUZZER OR ZR7_BUILD_TOOLS)
    zr7_add_framework_library (zr7_framework
        MODULES juce_audio_processors juce_audio_formats juce_gui_extra juce_dsp
        DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_MODAL_LOOPS_PERMITTED=1)

    add_library (zr7_host_core STATIC ${ZR7_SOURCES})
    set_target_properties (zr7_host_core PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    target_include_directories (zr7_host_core PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries (zr7_host_core PUBLIC zr7_framework)
endif()
