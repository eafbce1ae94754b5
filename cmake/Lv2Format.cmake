# The LV2 build of the plug-in: the same processor and editor, under a URI of our own.

get_target_property (ZR7_LV2_URI ZR7Delay JUCE_LV2URI)

# Debian's JUCE defines JucePlugin_LV2URI as the product name when its settings header is
# read before the generated LV2 defines; the product name is no valid URI. Defining it here
# makes the generated value the only one.
target_compile_definitions (ZR7Delay PUBLIC "JucePlugin_LV2URI=\"${ZR7_LV2_URI}\"")

# Our own entry points stand in front of the framework's (source/lv2/Lv2Entry.cpp): they read a
# host's options in every form, refuse rates the plug-in cannot run at, give the parameters
# control ports (the face writes its changes to them), check a saved state before the
# framework decodes it, and tell the host every parameter's value. The framework's
# are renamed where its LV2 client compiles into this bundle (every bundle compiles that
# file, empty but in the LV2 one): the VST3 bundle and the code every build shares stay as
# they are. The LV2 bundle makes its processor in
# that file too (an object of the bundle's own, so the shared code's entry is not linked).
get_target_property (ZR7_JUCE_MODULES_DIR juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set_source_files_properties ("${ZR7_JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    TARGET_DIRECTORY ZR7Delay_LV2
    PROPERTIES COMPILE_DEFINITIONS "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,ZR7Delay_LV2>:lv2_descriptor=zr7_framework_lv2_descriptor;lv2ui_descriptor=zr7_framework_lv2ui_descriptor>")
set (ZR7_LV2_SOURCES ${PROJECT_SOURCE_DIR}/source/lv2/Lv2Entry.cpp ${PROJECT_SOURCE_DIR}/source/lv2/Lv2HostFeatures.cpp)
target_sources (ZR7Delay_LV2 PRIVATE ${ZR7_LV2_SOURCES})
zr7_strict_sources (${ZR7_LV2_SOURCES})

set (ZR7_LV2_BUNDLE_DIR "$<TARGET_FILE_DIR:ZR7Delay>/LV2/ZR-7 Delay.lv2")

# JUCE 7.0.5's description of the plug-in fails lv2_validate; the bundle ships a corrected
# one. Runs after JUCE's own step that writes the .ttl files. Other JUCE versions (the one
# fetched on a Mac) write another description, not checked here.
if (JUCE_VERSION VERSION_EQUAL 7.0.5)
    add_custom_command (TARGET ZR7Delay_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DZR7_LV2_BUNDLE=${ZR7_LV2_BUNDLE_DIR}" "-DZR7_LV2_URI=${ZR7_LV2_URI}"
                -P "${CMAKE_CURRENT_LIST_DIR}/CorrectLv2Description.cmake"
        VERBATIM)
endif()
