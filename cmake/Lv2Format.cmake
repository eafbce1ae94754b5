# The LV2 build of the plug-in: the same processor and editor, under a URI of our own.

get_target_property (ZR7_LV2_URI ZR7Delay JUCE_LV2URI)

# Debian's JUCE defines JucePlugin_LV2URI as the product name when its settings header is
# read before the generated LV2 defines; the product name is no valid URI. Defining it here
# makes the generated value the only one.
target_compile_definitions (ZR7Delay PUBLIC "JucePlugin_LV2URI=\"${ZR7_LV2_URI}\"")

set (ZR7_LV2_BUNDLE_DIR "$<TARGET_FILE_DIR:ZR7Delay>/LV2/ZR-7 Delay.lv2")

# JUCE 7.0.5's description of the plug-in fails lv2_validate; the bundle ships a corrected
# one. Runs after JUCE's own step that writes the .ttl files. Other JUCE versions (the one
# fetched on a Mac) write another description, not checked here.
if (JUCE_VERSION VERSION_EQUAL 7.0.5)
    add_custom_command (TARGET ZR7Delay_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DZR7_LV2_BUNDLE=${ZR7_LV2_BUNDLE_DIR}"
                -P "${CMAKE_CURRENT_LIST_DIR}/CorrectLv2Description.cmake"
        VERBATIM)
endif()
