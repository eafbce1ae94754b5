#include "StateBlobs.h"
#include "state/StateDocumentGuards.h"

#include <gtest/gtest.h>

using namespace zr7test;

// The guards on their own, without a processor: what never reaches the framework's parser,
// and what they let through for the restore's own rules to judge.
TEST (StateDocumentGuards, RefuseEveryBlobTheParserMustNeverSee)
{
    for (const auto& c : unusableBlobs())
    {
        const auto xml = zr7::parseStateBlob (c.bytes.getData(), (int) c.bytes.getSize());

        if (c.refusedBy == UnusableBlob::RefusedBy::guards)
        {
            EXPECT_EQ (xml, nullptr) << c.what;
            continue;
        }

        // Well-formed: each of the rest breaks exactly one of the restore's rules.
        ASSERT_NE (xml, nullptr) << c.what << ": well-formed, for the restore to refuse";
        const auto isOurRoot = xml->hasTagName ("PARAMS");
        const auto survives = zr7::survivesItsOwnSave (juce::ValueTree::fromXml (*xml));
        EXPECT_EQ (isOurRoot, c.refusedBy != UnusableBlob::RefusedBy::foreignRoot) << c.what;
        EXPECT_EQ (survives, c.refusedBy != UnusableBlob::RefusedBy::ownSave) << c.what;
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

TEST (StateDocumentGuards, ParsedTreesNestedUpToSixtyFourLevelsAndNoDeeper)
{
    // Built in memory, so that only the count of the tree decides, not the text's.
    const auto treeOfDepth = [] (int depth)
    {
        auto root = std::make_unique<juce::XmlElement> ("PARAMS");
        auto* deepest = root.get();

        for (int level = 2; level <= depth; ++level)
        {
            deepest->addTextElement ("text is no level");
            deepest = deepest->createNewChildElement ("N");
        }

        return root;
    };

    EXPECT_TRUE (zr7::nestsWithinStateLimit (*treeOfDepth (1)));
    EXPECT_TRUE (zr7::nestsWithinStateLimit (*treeOfDepth (64)));
    EXPECT_FALSE (zr7::nestsWithinStateLimit (*treeOfDepth (65)));
}
