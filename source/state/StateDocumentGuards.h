#pragma once

#include "StateBlob.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

/** Guards between a state blob from outside and the framework's XML parser, which recurses
    per level, expands DTD entities without end and loops for ever on some instructions. */
namespace zr7
{
/** A stored state of ours is a few hundred bytes, two levels deep: larger or deeper
    documents are not ours and would cost the parser time and stack. */
constexpr int maxStateTextBytes = 64 * 1024;
constexpr int maxStateNestingDepth = 64;

/** The longest blob a state of ours is framed in: the header, the text and its terminator. */
constexpr std::size_t longestStateBlob = stateBlobHeaderBytes + (std::size_t) maxStateTextBytes + 1;

/** Why a document from outside was refused before or by the framework's parser. */
enum class DocumentFault
{
    none,
    empty,
    tooLarge,
    notStrictUtf8,
    tooDeep,
    cutOff,
    hasDtd,
    hasInstruction,
    notXml
};

/** The same fault in a few words, for a message to the user. */
const char* describe (DocumentFault fault) noexcept;

/** Parses XML text from outside once it has passed the checks parseStateBlob makes on its
    text (below), with maxBytes in place of the state's size limit; on refusal, says why. */
std::unique_ptr<juce::XmlElement> parseGuardedDocument (const char* text, std::size_t numBytes,
                                                        std::size_t maxBytes, DocumentFault& fault);

/** The framework's state-blob reader (magic, positive length, only the bytes present are
    read, no trailing zero needed), refusing what its parser must never see: text that is
    not strict UTF-8 or holds a NUL before its end, documents over the limits above, a DTD,
    a processing instruction after the declaration, or text cut off before its last '>'. */
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

/** Whether a parsed document nests no deeper than maxStateNestingDepth, the root being the
    first level and text no level. */
bool nestsWithinStateLimit (const juce::XmlElement& root);

/** Whether the tree reads back the same from the text the framework would save it as.
    Its writer does not escape element or attribute names, and its reader takes in some that
    no writer should produce (and keeps an attribute named twice); a state holding such a
    thing would be saved as a document that restores differently, or not at all. */
bool survivesItsOwnSave (const juce::ValueTree& tree);

/** Whether the framework reads the text as a number without overflowing: its parser keeps an
    exponent's digits (after their leading zeros) in an int, so more than nine of them are
    beyond it. The text is read as far as the parser reads it: spaces, a sign, digits with one
    point at most, then the exponent. */
bool exponentWithinTheParser (const juce::String& text);
} // namespace zr7
