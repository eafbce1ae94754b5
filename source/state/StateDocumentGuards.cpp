#include "StateDocumentGuards.h"
#include "StateBlob.h"
#include "XmlTextChecks.h"

#include <utility>
#include <vector>

namespace zr7
{
const char* describe (DocumentFault fault) noexcept
{
    switch (fault)
    {
        case DocumentFault::none:            return "no fault";
        case DocumentFault::empty:           return "it is empty";
        case DocumentFault::tooLarge:        return "it is larger than any of ours";
        case DocumentFault::notStrictUtf8:   return "it is not UTF-8 text";
        case DocumentFault::tooDeep:         return "its elements nest deeper than any of ours";
        case DocumentFault::cutOff:          return "it is cut off";
        case DocumentFault::hasDtd:          return "it carries a DTD";
        case DocumentFault::hasInstruction:  return "it holds a processing instruction";
        case DocumentFault::notXml:          return "it is not well-formed XML";
    }

    return "it is unreadable";
}

std::unique_ptr<juce::XmlElement> parseGuardedDocument (const char* text, std::size_t numBytes,
                                                        std::size_t maxBytes, DocumentFault& fault)
{
    const auto refuse = [&fault] (DocumentFault why)
    {
        fault = why;
        return std::unique_ptr<juce::XmlElement>();
    };

    if (numBytes == 0)
        return refuse (DocumentFault::empty);

    if (numBytes > maxBytes)
        return refuse (DocumentFault::tooLarge);

    if (! isStrictUtf8 (text, numBytes))
        return refuse (DocumentFault::notStrictUtf8);

    if (xmlNestingDepth (text, numBytes, maxStateNestingDepth) > maxStateNestingDepth)
        return refuse (DocumentFault::tooDeep);

    const auto document = juce::String::fromUTF8 (text, (int) numBytes);

    // The framework's parser forgives a document whose last closing tag lacks its '>',
    // which is what a blob cut off at that point looks like.
    if (! document.trimEnd().endsWithChar ('>'))
        return refuse (DocumentFault::cutOff);

    // Entities declared in a DTD are expanded recursively by the framework's parser, so a
    // self-referencing one never ends; our documents never carry a DTD.
    if (document.containsIgnoreCase ("<!DOCTYPE"))
        return refuse (DocumentFault::hasDtd);

    // A processing instruction inside the document followed by text sends the framework's
    // parser round in circles for ever; ours only ever have the declaration in front.
    auto afterDeclaration = document.trimStart();

    if (afterDeclaration.startsWith ("<?"))
        afterDeclaration = afterDeclaration.fromFirstOccurrenceOf ("?>", false, false);

    if (afterDeclaration.contains ("<?"))
        return refuse (DocumentFault::hasInstruction);

    auto xml = juce::parseXML (document);

    if (xml == nullptr)
        return refuse (DocumentFault::notXml);

    // The text was measured before parsing, to spare the parser's stack; the tree it made is
    // measured too, so that whatever is taken saves as a document that is taken again.
    if (! nestsWithinStateLimit (*xml))
        return refuse (DocumentFault::tooDeep);

    fault = DocumentFault::none;
    return xml;
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    const auto text = sizeInBytes > 0 ? textOfStateBlob (data, (std::size_t) sizeInBytes) : std::nullopt;

    if (! text)
        return {};

    auto fault = DocumentFault::none;
    return parseGuardedDocument (text->data(), text->size(), (std::size_t) maxStateTextBytes, fault);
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

bool exponentWithinTheParser (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    if (*p == '+' || *p == '-')
        ++p;

    for (auto point = false; p.isDigit() || (*p == '.' && ! point); ++p)
        point = point || *p == '.';

    if (*p != 'e' && *p != 'E')
        return true;

    ++p;

    if (*p == '+' || *p == '-')
        ++p;

    while (*p == '0')
        ++p;

    int digits = 0;

    for (; p.isDigit(); ++p)
        if (++digits > 9)
            return false;

    return true;
}
} // namespace zr7
