# Corrects the plug-in description JUCE 7.0.5 writes into the LV2 bundle, so that
# lv2_validate finds no error in it. Each change is a small textual one on JUCE's own
# output; a pattern that is neither found nor already corrected means JUCE's output has
# changed, and the build stops so that someone looks. A corrected file starts with a
# comment saying so and is left alone when the script runs again.
#
#     cmake -DZR7_LV2_BUNDLE=<bundle folder> -P CorrectLv2Description.cmake

if (NOT IS_DIRECTORY "${ZR7_LV2_BUNDLE}")
    message (FATAL_ERROR "no LV2 bundle at ${ZR7_LV2_BUNDLE}")
endif()

set (ZR7_CORRECTED_MARK "# Corrected after JUCE wrote it: cmake/CorrectLv2Description.cmake\n")

function (zr7_correct file wrong right)
    set (path "${ZR7_LV2_BUNDLE}/${file}")
    file (READ "${path}" text)

    string (FIND "${text}" "${ZR7_CORRECTED_MARK}" markAt)
    list (FIND ZR7_CORRECTED_NOW "${file}" correctedNow)

    if (markAt EQUAL 0 AND correctedNow LESS 0)
        return()
    endif()

    string (FIND "${text}" "${wrong}" wrongAt)

    if (wrongAt LESS 0)
        message (FATAL_ERROR "${file}: JUCE's description no longer holds\n${wrong}\nReview cmake/CorrectLv2Description.cmake.")
    endif()

    string (REPLACE "${wrong}" "${right}" text "${text}")

    if (markAt LESS 0)
        set (text "${ZR7_CORRECTED_MARK}${text}")
        set (ZR7_CORRECTED_NOW ${ZR7_CORRECTED_NOW} "${file}" PARENT_SCOPE)
    endif()

    file (WRITE "${path}" "${text}")
endfunction()

# doap:name, doap:maintainer and doap:release belong to a doap:Project. Hosts that sort
# plug-ins by kind list it with the delays.
zr7_correct (dsp.ttl "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n")

# The bundle's own entry points (source/Lv2Entry.cpp) make do without a host's options and
# its promise of bounded blocks: a host that offers neither may still load it.
zr7_correct (dsp.ttl
    "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ;\n\tlv2:extensionData\n\t\tstate:interface ;\n\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
    "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n\tlv2:extensionData\n\t\tstate:interface ;\n\tlv2:requiredFeature\n\t\turid:map ;\n")

# The company's web site and e-mail are empty in the build, and JUCE writes them as empty
# IRIs, which readers resolve to the description file itself.
zr7_correct (dsp.ttl "\t\tfoaf:homepage <> ;\n\t\tfoaf:mbox <> ;\n" "")

# Port properties are for ports; the bypass parameter keeps its range and its two labelled
# values (Off, On), which say as much.
zr7_correct (dsp.ttl "\tlv2:maximum 1\t ;\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "\tlv2:maximum 1\t ;\n")

# ui:noUserResize is a feature and opts:interface extension data: JUCE lists each in both
# places. Each stays where it belongs.
zr7_correct (ui.ttl
    "lv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;"
    "lv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;")
zr7_correct (ui.ttl
    "lv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;"
    "lv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;")

# The one factory program has no name and nothing to select (the VST3 build keeps it as a
# nameless program): the LV2 bundle offers no preset rather than one with an empty label.
zr7_correct (manifest.ttl
    "<https://brenvikdodora.com/plugins/zr7-delay:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://brenvikdodora.com/plugins/zr7-delay> ;\n\trdfs:label \"\" ;\n\tstate:state [ <https://brenvikdodora.com/plugins/zr7-delay:Program> \"0\"^^xsd:int ; ] .\n"
    "")
