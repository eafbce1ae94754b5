/*
 * Tests the processor's saved state: the exact bytes of a fresh save, round trips, how single
 * values are read back, which blobs are refused without any change, and how deeply a document may
 * nest. Most tests start from Moved, whose four values all differ from a fresh processor's, so
 * that a restore that resets or only half applies would show. Documents are built with child,
 * document and blob, and read back with save and raw. The offsets 8 and 9 recur because a blob is
 * an 8-byte header, the text and one closing zero.
 */
#include "AudioBuffers.h"
#include "BitIdentity.h"
#include "KeptInputs.h"
#include "ParameterAccess.h"
#include "StateBlobs.h"
#include "TestDataPaths.h"
#include "WarmedProcessor.h"
#include "state/StateDocumentGuards.h"
#include "StateRoundTrip.h"

#include <gtest/gtest.h>

using namespace zr7test;

namespace
{
// The order here is the order of Moved::values(), and RestoreRulesForSingleValues indexes both
// with the same i, so the two must stay in step.
const char* const ids[] = { zr7::ids::time, zr7::ids::feedback, zr7::ids::level, zr7::ids::bypass };

/** A processor whose values all differ from the defaults, so a reset would show. */
struct Moved : Zr7Processor
{
    // Each value is set away from the fresh layout below (bypass 0, feedback 0.35, level 0.5, time
    // 0.5), so any parameter a restore touched or reset reads differently.
    Moved()
    {
        setNormalised (*this, zr7::ids::time, 0.25f);
        setNormalised (*this, zr7::ids::feedback, 0.75f);
        setNormalised (*this, zr7::ids::level, 0.8f);
        setNormalised (*this, zr7::ids::bypass, 1.0f);
    }

    std::vector<float> values()
    {
        std::vector<float> result;

        for (auto* id : ids)
            result.push_back (raw (*this, id));

        return result;
    }
};

/** Counts the parameter changes that reach listeners, as a host would see them. */
struct ChangeCounter : juce::AudioProcessorListener
{
    int changes = 0;
    // One count per parameter notification, so a restore that writes values unchanged would still
    // add to it.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (State, FreshBlobIsTheDocumentedLayout)
{
    Zr7Processor processor;
    const auto bytes = save (processor);

    // The children come out sorted by id, and feedback's 0.35 is written as the float's exact
    // double value.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                            "<PARAM id=\"bypass\" value=\"0.0\"/>"
                            "<PARAM id=\"feedback\" value=\"0.3500000238418579\"/>"
                            "<PARAM id=\"level\" value=\"0.5\"/>"
                            "<PARAM id=\"time\" value=\"0.5\"/>"
                            "</PARAMS>";

    // Four header bytes as the format fixes them, then the text's length as four bytes, lowest
    // first: a 300-byte text would add 0x2c, 0x01, 0, 0.
    std::vector<unsigned char> expected { 0x56, 0x43, 0x32, 0x21 };

    for (int shift = 0; shift < 32; shift += 8)
        expected.push_back ((unsigned char) ((xml.size() >> shift) & 0xff));

    expected.insert (expected.end(), xml.begin(), xml.end());
    // The closing zero is why the text is read from byte 8 with a length of size minus 9.
    expected.push_back (0);

    ASSERT_EQ (bytes.getSize(), expected.size());
    EXPECT_EQ (std::memcmp (bytes.getData(), expected.data(), expected.size()), 0)
        << juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) bytes.getSize() - 9);

    EXPECT_EQ (save (processor), bytes); // nothing changed, nothing differs
}

TEST (State, RestoreBringsEveryValueBackAndASecondRestoreChangesNothing)
{
    Moved source;
    const auto saved = save (source);

    Zr7Processor target;
    ChangeCounter counter;
    target.addListener (&counter);
    restore (target, saved);

    for (auto* id : ids)
        EXPECT_EQ (raw (target, id), raw (source, id)) << id;

    // Four changes, one for each parameter, since every value in Moved differs from the target's.
    EXPECT_EQ (counter.changes, 4);
    restore (target, saved);
    // Restoring values the target already holds notifies no one.
    EXPECT_EQ (counter.changes, 4);
    EXPECT_EQ (save (target), saved);
    target.removeListener (&counter);
}

TEST (State, RestoreRulesForSingleValues)
{
    // Out of range is clamped (1.7 to 1, -2 to 0), text that is no number reads as 0, bypass 0.7
    // becomes 1, and of two children with one id the later one decides.
    const struct { std::string children; const char* id; float expected; } cases[] = {
        { child (zr7::ids::time, "1.7"), zr7::ids::time, 1.0f },
        { child (zr7::ids::time, "-2"), zr7::ids::time, 0.0f },
        { child (zr7::ids::feedback, "abc"), zr7::ids::feedback, 0.0f },
        { child (zr7::ids::feedback, "nan"), zr7::ids::feedback, 0.0f },
        { child (zr7::ids::time, "1e9999999999"), zr7::ids::time, 0.0f },     // an exponent beyond the parser
        { child (zr7::ids::time, "0.5e+0000000000000"), zr7::ids::time, 0.5f }, // leading zeros are no digits
        { child (zr7::ids::level, " -2.5E-0000000001"), zr7::ids::level, 0.0f },
        { child (zr7::ids::level, "0.12345"), zr7::ids::level, onGrid (0.123f) },
        { child (zr7::ids::bypass, "0.7"), zr7::ids::bypass, 1.0f },
        { child (zr7::ids::level, "nan") + child (zr7::ids::level, "0.3"), zr7::ids::level, onGrid (0.3f) },
        { child (zr7::ids::level, "0.3") + child (zr7::ids::level, "nan"), zr7::ids::level, 0.0f },
    };

    for (const auto& c : cases)
    {
        Moved processor;
        const auto before = processor.values();
        restore (processor, blob (document (c.children)));
        EXPECT_EQ (raw (processor, c.id), c.expected) << c.children;

        // The parameters the document lacks keep their values.
        for (size_t i = 0; i < 4; ++i)
        {
            // Compared as text, not as pointers, so the check doesn't depend on where each id is
            // stored.
            if (ids[i] != std::string (c.id))
            {
                EXPECT_EQ (raw (processor, ids[i]), before[i]) << ids[i] << " after " << c.children;
            }
        }
    }
}

TEST (State, MissingParametersKeepTheirValuesAndGetAChildAppended)
{
    Moved processor;
    // The global qualifier is needed because the local named document is already in scope inside
    // its own initializer.
    const auto document = ::document (child (zr7::ids::time, "0.1") + "<EXTRA note=\"kept\"/>" + child (zr7::ids::bypass, "0.0") + child (zr7::ids::feedback, "0.2"));
    restore (processor, blob (document));

    EXPECT_EQ (raw (processor, zr7::ids::level), onGrid (0.8f));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.1f));

    const auto saved = save (processor);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    // Children keep their document order, the unknown EXTRA element is kept, and the missing level
    // is appended last with the exact double value of 0.8f.
    EXPECT_EQ (xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                    "<PARAM id=\"time\" value=\"0.1\"/>"
                    "<EXTRA note=\"kept\"/>"
                    "<PARAM id=\"bypass\" value=\"0.0\"/>"
                    "<PARAM id=\"feedback\" value=\"0.2\"/>"
                    "<PARAM id=\"level\" value=\"0.800000011920929\"/>"
                    "</PARAMS>");
}

TEST (State, LowerCaseRootIsAcceptedAndWrittenBackSo)
{
    Zr7Processor processor;
    // The last argument names the root, here in lower case.
    restore (processor, blob (document (child (zr7::ids::time, "0.9"), "params")));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f));

    const auto saved = save (processor);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    EXPECT_TRUE (xml.contains ("<params>")) << xml;

    // A document with the usual root is still taken after the lower-case one was saved.
    restore (processor, blob (document (child (zr7::ids::time, "0.4"))));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.4f));
}

TEST (State, BlobsReadDespiteAMissingZeroOrAnOverlongLength)
{
    const auto text = document (child (zr7::ids::time, "0.9"));

    // The first blob lacks its closing zero; the second declares 1000 bytes more than the text
    // has.
    for (const auto& candidate : { blob (text, -1, false), blob (text, (juce::int64) text.size() + 1000) })
    {
        Zr7Processor processor;
        restore (processor, candidate);
        EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f));
    }
}

TEST (State, UnusableBlobsChangeNothing)
{
    for (const auto& c : unusableBlobs())
    {
        Moved processor;
        const auto before = processor.values();
        const auto savedBefore = save (processor);
        // Called directly with the blob's own size, so that each case reaches the processor
        // exactly as it is stored.
        processor.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (processor.values(), before) << c.what;
        EXPECT_EQ (save (processor), savedBefore) << c.what;
    }

    Moved processor;
    const auto before = processor.values();
    // A null pointer with a size of zero is refused too.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.values(), before);
}


TEST (State, MalformedUtf8AnywhereChangesNothing)
{
    for (int where = 0; where < 4; ++where)
    {
        SCOPED_TRACE (placesForBadText[where]);

        // The same document, well formed, with and without valid multi-byte text in it.
        for (const std::string fine : { "", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" })
        {
            // The empty text is tried at every place, the multi-byte text only at place 2; either
            // way the document must still be taken.
            if (fine.empty() || where == 2)
            {
                Zr7Processor processor;
                restore (processor, blob (documentWith (fine, where)));
                EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f)) << "the well-formed document is refused";
            }
        }

        for (const auto& [what, bytes] : malformedUtf8)
        {
            Moved processor;
            const auto before = processor.values();
            const auto savedBefore = save (processor);
            restore (processor, blob (documentWith (bytes, where)));
            EXPECT_EQ (processor.values(), before) << what;
            EXPECT_EQ (save (processor), savedBefore) << what;
        }
    }
}

TEST (State, ZerosMayEndTheTextButNotHideMoreOfIt)
{
    // The framework's reader stops at a zero byte: a length that counts zeros at the end is
    // fine, but text after a zero would be a document nobody can see.
    const auto good = document (child (zr7::ids::time, "0.9"));

    Zr7Processor padded;
    // The length counts the three zeros, and the document is still taken.
    restore (padded, blob (good + std::string (3, '\0'), (juce::int64) good.size() + 3));
    EXPECT_EQ (raw (padded, zr7::ids::time), onGrid (0.9f));

    Moved hidden;
    const auto before = hidden.values();
    // 10 is the hidden zero plus the 9 bytes of <PARAMS/>, so the length covers a second document
    // behind the zero.
    restore (hidden, blob (good + std::string (1, '\0') + "<PARAMS/>", (juce::int64) good.size() + 10));
    EXPECT_EQ (hidden.values(), before);
}

TEST (State, EveryInputTheFuzzerKeptRestoresSafely)
{
    replayKeptInputs (ZR7_FUZZ_CORPUS_DIR, 21, stateRoundTripFault);
}

TEST (State, DocumentsNestedUpToSixtyFourLevelsAreTakenAndNoDeeper)
{
    // 64 levels is a promise to saved projects, so it stands here as a number, not as the
    // constant it is checked against. The root is the first level.
    const auto nestedTo = [] (int depth, const std::string& open, const std::string& close)
    {
        std::string opening, closing;

        // Starts at 2 because the root is level 1: a depth of 64 adds 63 nested N elements.
        for (int level = 2; level <= depth; ++level)
        {
            opening += open;
            closing += close;
        }

        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>" + child (zr7::ids::time, "0.9") + opening + closing + "</PARAMS>";
    };

    // Markup inside attributes, comments and CDATA is no level.
    const std::string level = "<N a=\"<x><y>\"><!-- <z> --><![CDATA[<w>]]>";

    const struct { const char* what; std::string document; bool taken; } cases[] = {
        { "64 levels", nestedTo (64, level, "</N>"), true },
        { "65 levels", nestedTo (65, level, "</N>"), false },
        // An unquoted attribute ends the parser's element at once: 65 levels in the text, 2 in
        // the tree, for the text's count alone to refuse.
        { "65 levels in the text only", nestedTo (65, "<N a=b>", "</N>"), false },
        // "<!-->" opens a comment that swallows the closing tag behind it: 65 levels in the
        // tree, whatever a count that took "<!-->" for a whole comment would say.
        { "65 levels behind <!-->", nestedTo (65, "<N><!--> </N> -->", "</N>"), false },
    };

    for (const auto& c : cases)
    {
        // Kept under a quarter of the size limit, so that only the depth can be the reason for a
        // refusal.
        ASSERT_LT (c.document.size(), (size_t) zr7::maxStateTextBytes / 4) << c.what << ": only the depth may decide";

        Moved processor;
        const auto before = processor.values();
        restore (processor, blob (c.document));

        if (c.taken)
            EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f)) << c.what;
        else
            EXPECT_EQ (processor.values(), before) << c.what;
    }
}

TEST (State, BlobsCutOffInsideTheirTextAreIgnored)
{
    Zr7Processor source;
    setNormalised (source, zr7::ids::time, 0.9f);
    const auto full = save (source);
    // The text without the 8-byte header and the closing zero.
    const auto textLength = (int) full.getSize() - 9;

    // Each cut keeps the header and at least one text byte but loses the text's last byte: for a
    // 200-byte text, cuts from 9 to 207.
    for (int cut = 9; cut < 8 + textLength; ++cut)
    {
        Moved processor;
        const auto before = processor.values();
        processor.setStateInformation (full.getData(), cut);
        // ASSERT stops at the first cut that changes a value, so the message names that cut.
        ASSERT_EQ (processor.values(), before) << "cut after " << cut << " bytes";
    }
}

TEST (State, RestoredBypassFollowsTheEngineRules)
{
    Zr7Processor processor;
    juce::Random random (12);
    // Warmed up so the engine holds echoes of earlier audio before the restore.
    warmUp (processor, random, 4096);

    Zr7Processor bypassedSource;
    setNormalised (bypassedSource, zr7::ids::bypass, 1.0f);
    restore (processor, save (bypassedSource));

    juce::AudioBuffer<float> block (2, 512);
    fillNoise (block, random);
    const juce::AudioBuffer<float> input (block);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // A restored bypass passes the block through bit for bit.
    expectBitIdentical (block, input);
    // Restoring an active state then releases it, wiping the echoes: see
    // Engine.EveryRestartSilencesTheEchoesPlayedBefore.
}
