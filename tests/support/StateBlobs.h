#pragma once

#include "PluginProcessor.h"
#include "StateBlobFraming.h"

#include <string>
#include <utility>
#include <vector>

// State blobs laid out by hand, for the state tests, the guards' tests and the hosted ones.
namespace zr7test
{
inline juce::MemoryBlock save (Zr7Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (Zr7Processor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A blob laid out by hand: magic, length field, text, and optionally the zero byte. */
inline juce::MemoryBlock blob (const std::string& text, juce::int64 lengthField = -1, bool trailingZero = true,
                               juce::uint32 magic = zr7::stateBlobMagic)
{
    const auto framed = zr7::frameStateBlob (text, (std::uint32_t) (lengthField < 0 ? (juce::int64) text.size() : lengthField), magic, trailingZero);
    return { framed.data(), framed.size() };
}

inline std::string document (const std::string& children, const std::string& root = "PARAMS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

inline std::string child (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

/** A state of ours with `bad` at one place: before the declaration, after it, inside an
    attribute value or inside a tag name. With `bad` empty it restores time 0.9. */
inline std::string documentWith (const std::string& bad, int where)
{
    return std::string (where == 0 ? bad : "") + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + (where == 1 ? bad : "")
           + " <PARAMS>" + child (zr7::ids::time, "0.9") + "<X" + (where == 3 ? bad : "") + " a=\"x" + (where == 2 ? bad : "")
           + "\"/></PARAMS>";
}

inline const char* const placesForBadText[] = { "at the start", "after the declaration", "inside an attribute value", "inside a tag name" };

/** Malformed UTF-8 of each class, and a NUL, that must never reach a framework string. */
inline const std::pair<const char*, std::string> malformedUtf8[] = {
    { "overlong C1 AD", "\xc1\xad" },
    { "overlong C0 AF", "\xc0\xaf" },
    { "overlong E0", "\xe0\x80\xaf" },
    { "overlong F0", "\xf0\x80\x80\xaf" },
    { "surrogate", "\xed\xa0\x80" },
    { "above U+10FFFF", "\xf4\x90\x80\x80" },
    { "lead F5", "\xf5\x80\x80\x80" },
    { "lead FF", "\xff" },
    { "truncated", "\xe2\x82" },
    { "NUL", std::string ("\0", 1) },
};

/** Blobs the plug-in must ignore, changing nothing: most are refused by the guards before the
    framework's parser, the rest by one of the restore's own rules. */
struct UnusableBlob
{
    enum class RefusedBy { guards, foreignRoot, ownSave };

    const char* what;
    juce::MemoryBlock bytes;
    RefusedBy refusedBy;
};

inline std::vector<UnusableBlob> unusableBlobs()
{
    const auto good = document (child (zr7::ids::time, "0.9") + child (zr7::ids::level, "0.1"));
    std::string deep = "<?xml version=\"1.0\"?> <PARAMS>";

    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    std::string huge = "<PARAMS>" + child (zr7::ids::time, "0.9");

    while (huge.size() < 100000)
        huge += "<EXTRA/>";

    huge += "</PARAMS>";

    constexpr auto guards = UnusableBlob::RefusedBy::guards;

    return {
        { "empty", {}, guards },
        { "eight bytes", blob ("", 0, false), guards },
        { "only the header and a zero", blob ("", 0, true), guards },
        { "wrong magic", blob (good, -1, true, 0x21324357), guards },
        { "length 0", blob (good, 0), guards },
        { "negative length", blob (good, 0x80000000ll), guards },
        { "length -1", blob (good, 0xffffffffll), guards },
        { "not XML", blob ("time=0.9"), guards },
        { "an instruction inside", blob (document ("<?pi?>text" + child (zr7::ids::time, "0.9"))), guards },
        { "invalid UTF-8", blob (document (child (zr7::ids::time, "0.9") + "<X a=\"\xff\xfe\"/>")), guards },
        { "very deep nesting", blob (deep), guards },
        { "a huge document", blob (huge), guards },
        { "a recursive entity", blob ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY a \"&a;\">]><PARAMS>"
                                      + child (zr7::ids::time, "&a;") + "</PARAMS>"), guards },
        { "another root", blob (document (child (zr7::ids::time, "0.9"), "STATE")), UnusableBlob::RefusedBy::foreignRoot },
        { "a repeated attribute", blob (document ("<PARAM id=\"level\" value=\"0.1\" id=\"other\"/>")), UnusableBlob::RefusedBy::ownSave },
    };
}
} // namespace zr7test
