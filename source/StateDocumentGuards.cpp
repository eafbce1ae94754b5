#include "StateDocumentGuards.h"
#include "XmlTextChecks.h"

#include <utility>
#include <vector>

namespace zr7
{
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* const text = static_cast<const char*> (data) + 8;
    auto textLength = (std::size_t) juce::jmin (sizeInBytes - 8, declaredLength);

    // The framework's reader stops at the first zero byte; zeros may end the text (a length
    // field that counts the terminator), but one with text after it hides that text.
    while (textLength > 0 && text[textLength - 1] == 0)
        --textLength;

    if (textLength == 0
        || textLength > (std::size_t) maxStateTextBytes
        || ! isStrictUtf8 (text, textLength)
        || xmlNestingDepth (text, textLength, maxStateNestingDepth) > maxStateNestingDepth)
        return {};

    const auto document = juce::String::fromUTF8 (text, (int) textLength);

    // The framework's parser forgives a document whose last closing tag lacks its '>',
    // which is what a blob cut off at that point looks like.
    if (! document.trimEnd().endsWithChar ('>'))
        return {};

    // Entities declared in a DTD are expanded recursively by the framework's parser, so a
    // self-referencing one never ends; our state never carries a DTD.
    if (document.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    // A processing instruction inside the document followed by text sends the framework's
    // parser round in circles for ever; ours only ever has the declaration in front.
    auto afterDeclaration = document.trimStart();

    if (afterDeclaration.startsWith ("<?"))
        afterDeclaration = afterDeclaration.fromFirstOccurrenceOf ("?>", false, false);

    if (afterDeclaration.contains ("<?"))
        return {};

    auto xml = juce::parseXML (document);

    // The text was measured before parsing, to spare the parser's stack; the tree it made is
    // measured too, so that whatever is taken saves as a document that is taken again.
    if (xml == nullptr || ! nestsWithinStateLimit (*xml))
        return {};

    return xml;
}

bool nestsWithinStateLimit (const juce::XmlElement& root)
{
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        if (depth > maxStateNestingDepth)
            return false;

        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }

    return true;
}

bool survivesItsOwnSave (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    const auto reread = juce::parseXML (xml->toString (juce::XmlElement::TextFormat().singleLine()));
    return reread != nullptr && juce::ValueTree::fromXml (*reread).isEquivalentTo (tree);
}
} // namespace zr7
