# Corrects the plug-in description JUCE 7.0.5 writes into the LV2 bundle, so that
# lv2_validate finds no error in it. Each change is a small textual one on JUCE's own
# output; a pattern that is neither found nor already corrected means JUCE's output has
# changed, and the build stops so that someone looks. A corrected file starts with a
# comment saying so and is left alone when the script runs again.
#
#     cmake -DZR7_LV2_BUNDLE=<bundle folder> -DZR7_LV2_URI=<the plug-in's URI> -P CorrectLv2Description.cmake

if (NOT IS_DIRECTORY "${ZR7_LV2_BUNDLE}")
    message (FATAL_ERROR "no LV2 bundle at ${ZR7_LV2_BUNDLE}")
endif()

if (NOT ZR7_LV2_URI)
    message (FATAL_ERROR "no plug-in URI given (ZR7_LV2_URI)")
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

# The bundle's own entry points (source/lv2/Lv2Entry.cpp) make do without a host's options and
# its promise of bounded blocks: a host that offers neither may still load it.
zr7_correct (dsp.ttl
    "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ;\n\tlv2:extensionData\n\t\tstate:interface ;\n\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
    "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n\tlv2:extensionData\n\t\tstate:interface ;\n\tlv2:requiredFeature\n\t\turid:map ;\n")

# The company's web site and e-mail are empty in the build, and JUCE writes them as empty
# IRIs, which readers resolve to the description file itself.
zr7_correct (dsp.ttl "\t\tfoaf:homepage <> ;\n\t\tfoaf:mbox <> ;\n" "")

# The four parameters are input control ports (below), as hosts show, automate and save
# numbers; JUCE describes them as patch properties, which hosts show apart from the ports and
# do not save (Ardour 7 reads 0 for them). The patch properties go: no host needs them, and
# two descriptions of one value could only disagree.
zr7_correct (dsp.ttl
    "plug:time\n\ta lv2:Parameter ;\n\trdfs:label \"Time\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 0.5 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 .\n\n"
    "")
zr7_correct (dsp.ttl
    "plug:feedback\n\ta lv2:Parameter ;\n\trdfs:label \"Feedback\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 0.35 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 .\n\n"
    "")
zr7_correct (dsp.ttl
    "plug:level\n\ta lv2:Parameter ;\n\trdfs:label \"Level\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 0.5 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 .\n\n"
    "")
zr7_correct (dsp.ttl
    "plug:bypass\n\ta lv2:Parameter ;\n\trdfs:label \"Bypass\" ;\n\trdfs:range atom:Float ;\n\tlv2:default 0 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1\t ;\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n\tlv2:scalePoint [\n\t\trdfs:label \"Off\" ;\n\t\trdf:value 0 ;\n\t], [\n\t\trdfs:label \"On\" ;\n\t\trdf:value 1 ;\n\t] .\n\n"
    "")
zr7_correct (dsp.ttl
    "\tpatch:writable\n\t\tplug:time ,\n\t\tplug:feedback ,\n\t\tplug:level ,\n\t\tplug:bypass ;\n\tpatch:readable\n\t\tplug:time ,\n\t\tplug:feedback ,\n\t\tplug:level ,\n\t\tplug:bypass ;\n"
    "")

# The notify port's patch:Set reports are for hosts that ask with patch:Get; declared, they make
# Ardour look each one up among the patch properties, which are gone, and warn every block.
zr7_correct (dsp.ttl
    "\t\ta lv2:OutputPort , atom:AtomPort ;\n\t\trsz:minimumSize 8480 ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports\n\t\t\tpatch:Message ;\n"
    "\t\ta lv2:OutputPort , atom:AtomPort ;\n\t\trsz:minimumSize 8480 ;\n\t\tatom:bufferType atom:Sequence ;\n")

# The parameters' ports follow the framework's own (source/lv2/Lv2Entry.cpp takes them from
# there): the names, defaults and ranges of the VST3 build's parameters; bypass a switch.
zr7_correct (dsp.ttl
    "\t\tlv2:index 8 ;\n\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t] ;\n"
    "\t\tlv2:index 8 ;\n\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index 9 ;\n\t\tlv2:symbol \"time\" ;\n\t\tlv2:name \"Time\" ;\n\t\tlv2:default 0.5 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index 10 ;\n\t\tlv2:symbol \"feedback\" ;\n\t\tlv2:name \"Feedback\" ;\n\t\tlv2:default 0.35 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index 11 ;\n\t\tlv2:symbol \"level\" ;\n\t\tlv2:name \"Level\" ;\n\t\tlv2:default 0.5 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index 12 ;\n\t\tlv2:symbol \"bypass\" ;\n\t\tlv2:name \"Bypass\" ;\n\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n\t\tlv2:portProperty lv2:toggled ;\n\t] ;\n")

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
    "<${ZR7_LV2_URI}:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <${ZR7_LV2_URI}> ;\n\trdfs:label \"\" ;\n\tstate:state [ <${ZR7_LV2_URI}:Program> \"0\"^^xsd:int ; ] .\n"
    "")
