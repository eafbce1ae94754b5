#include "StateBlobs.h"
#include "StateDocumentGuards.h"

#include <gtest/gtest.h>

using namespace zr7test;

// The guards on their own, without a processor: what never reaches the framework's parser,
// and what they let through for the restore's own rules to judge.
TEST (StateDocumentGuards, RefuseEveryBlobTheParserMustNeverSee)
{
    for (const auto& c : unusableBlobs())
    {
        const auto xml = zr7::parseStateBlob (c.bytes.getData(), (int) c.bytes.getSize());

        if (c.refusedByGuards)
        {
            EXPECT_EQ (xml, nullptr) << c.what;
        }
        else
        {
            ASSERT_NE (xml, nullptr) << c.what << ": well-formed, for the restore to refuse";
            EXPECT_FALSE (xml->hasTagName ("PARAMS") && zr7::survivesItsOwnSave (juce::ValueTree::fromXml (*xml))) << c.what;
        }
    }

    EXPECT_EQ (zr7::parseStateBlob (nullptr, 0), nullptr);
}

TEST (StateDocumentGuards, LetOurOwnStateThrough)
{
    Zr7Processor processor;
    const auto saved = save (processor);
    const auto xml = zr7::parseStateBlob (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    EXPECT_TRUE (zr7::survivesItsOwnSave (juce::ValueTree::fromXml (*xml)));
    EXPECT_EQ (xml->getNumChildElements(), 4);
}
