#include "SavedState.h"

#include "RenderError.h"
#include "SmallFile.h"
#include "state/StateBlob.h"
#include "state/XmlTextChecks.h"

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace zr7
{
namespace
{
// The host's document wraps a base64 copy of the plug-in's blob (itself at most 64 KiB of
// text, plus the wrapper's trailer), two levels deep.
constexpr std::size_t maxHostStateBytes = 1024 * 1024;
constexpr SmallFileKind hostStateFile { "state", "a saved plug-in state", maxHostStateBytes, "1 MiB" };
constexpr int maxHostStateDepth = 16;
constexpr int maxComponentDepth = 64;

/** Why the text must not reach the framework's parser, or an empty string when it may. */
juce::String refusalOf (std::string_view text, int depthLimit)
{
    if (! isStrictUtf8 (text.data(), text.size()))
        return "its text is not valid UTF-8";

    if (xmlNestingDepth (text.data(), text.size(), depthLimit) > depthLimit)
        return "its elements nest deeper than " + juce::String (depthLimit) + " levels";

    // The parser expands DTD entities without end and loops on some instructions.
    const auto start = text.find_first_not_of (" \t\r\n");
    const auto instruction = text.find ("<?");

    if (text.find ("<!DOCTYPE") != std::string_view::npos
        || (instruction != std::string_view::npos && (instruction != start || text.find ("<?", instruction + 2) != std::string_view::npos)))
        return "it carries a DTD or processing instructions";

    return {};
}

/** The name of the first element, found without parsing. */
std::string rootTagOf (std::string_view text)
{
    for (auto at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at + 1))
    {
        if (at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '!'))
            continue;

        const auto end = text.find_first_of (" \t\r\n/>", at + 1);
        return std::string (text.substr (at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
    }

    return {};
}

/** The plug-in's blob from the host's document: empty when there is none. The length
    before the dot is checked first, since the framework's decoder would allocate it. */
juce::MemoryBlock componentOf (const juce::XmlElement& document)
{
    juce::MemoryBlock component;

    if (auto* element = document.getChildByName ("IComponent"))
    {
        const auto encoded = element->getAllSubText().trim();
        const auto length = encoded.upToFirstOccurrenceOf (".", false, false);

        if (encoded.containsChar ('.') && length.isNotEmpty() && length.length() <= 8 && length.containsOnly ("0123456789") && length.getLargeIntValue() <= (juce::int64) maxHostStateBytes)
            if (! component.fromBase64Encoding (encoded))
                component.reset();
    }

    return component;
}

/** The root element of the plug-in's own blob, as this instance saves it; empty when that
    cannot be told. */
juce::String ownStateTag (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const auto text = textOfStateBlob (state.getData(), state.getSize());

    if (! text || refusalOf (*text, maxHostStateDepth).isNotEmpty())
        return {};

    const auto document = juce::parseXML (juce::String::fromUTF8 (text->data(), (int) text->size()));

    if (document == nullptr)
        return {};

    const auto component = componentOf (*document);
    const auto componentText = textOfStateBlob (component.getData(), component.getSize());

    if (! componentText || ! isStrictUtf8 (componentText->data(), componentText->size()))
        return {};

    const auto tag = rootTagOf (*componentText);
    return juce::String::fromUTF8 (tag.data(), (int) tag.size());
}
} // namespace

void loadState (juce::AudioPluginInstance& instance, const juce::File& file, bool ignoreBadState)
{
    const auto name = file.getFullPathName();
    const auto state = readSmallFile (file, hostStateFile);

    const auto notAState = name + " is not a saved plug-in state (make one with --save-state)";
    const auto text = textOfStateBlob (state.getData(), state.getSize());

    if (! text)
        fail (notAState);

    if (const auto refusal = refusalOf (*text, maxHostStateDepth); refusal.isNotEmpty())
        fail (name + " is not a saved plug-in state: " + refusal);

    const auto document = juce::parseXML (juce::String::fromUTF8 (text->data(), (int) text->size()));

    if (document == nullptr || ! document->hasTagName ("VST3PluginState"))
        fail (notAState);

    const auto component = componentOf (*document);
    juce::String mismatch;

    if (component.isEmpty())
    {
        mismatch = "it holds no state for the plug-in (its component part is empty)";
    }
    else
    {
        const auto componentText = textOfStateBlob (component.getData(), component.getSize());
        std::string theirs;

        if (componentText)
        {
            if (const auto refusal = refusalOf (*componentText, maxComponentDepth); refusal.isNotEmpty())
                fail (name + " is not a saved plug-in state: in the plug-in's part, " + refusal);

            theirs = rootTagOf (*componentText);
        }

        const auto ours = ownStateTag (instance);
        const auto theirsText = juce::String::fromUTF8 (theirs.data(), (int) theirs.size());

        if (ours.isNotEmpty() && ! theirsText.equalsIgnoreCase (ours))
            mismatch = "it holds another plug-in's state"
                       + (theirsText.isNotEmpty() ? " ('" + theirsText + "' where " + instance.getName() + " saves '" + ours + "')" : juce::String());
    }

    if (mismatch.isNotEmpty())
    {
        if (! ignoreBadState)
            fail (name + " does not apply to " + instance.getName() + ": " + mismatch + " (--ignore-bad-state renders with the defaults)");

        std::cerr << "zr7-render: ignoring " << name << ": " << mismatch << std::endl;
        return;
    }

    instance.setStateInformation (state.getData(), (int) state.getSize());
}
} // namespace zr7
