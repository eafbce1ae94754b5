/*
 * Tests how the processor saves and restores its state blob: the exact bytes of a fresh save,
 * faithful and repeatable restores, rules for out-of-range, unreadable and repeated values, and
 * blobs that lack a zero or claim too long a length. Any blob that is malformed, too deep, too
 * large, cut off or not strict UTF-8 must leave both the values and the next save unchanged.
 * Hand-made blobs come from blob(), document() and child(), and Moved gives a processor whose
 * values all differ from the defaults, so any reset shows. The last tests load the built bundle
 * through the framework's hosting and check the stored component state and a project reopen.
 */
#include "HostedBundle.h"
#include "TestHelpers.h"
#include "StateDocumentGuards.h"
#include "fuzz/StateRoundTrip.h"

#include <gtest/gtest.h>

using namespace zr7test;

namespace
{
// The four ids in the order Moved::values reports them and the per-value loop below indexes them.
const char* const ids[] = { zr7::ids::time, zr7::ids::feedback, zr7::ids::level, zr7::ids::bypass };

juce::MemoryBlock save (Zr7Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (Zr7Processor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A blob laid out by hand: magic, length field, text, and optionally the zero byte. */
juce::MemoryBlock blob (const std::string& text, juce::int64 lengthField = -1, bool trailingZero = true, juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    // writeInt writes little-endian, so the magic 0x21324356 comes out as 56 43 32 21, the layout
    // checked in FreshBlobIsTheDocumentedLayout.
    out.writeInt ((int) magic);
    // A negative lengthField means the text's true size; any other value is written as given, so
    // 0x80000000 and 0xffffffff become negative ints and a length beyond the text can be faked.
    out.writeInt ((int) (lengthField < 0 ? (juce::int64) text.size() : lengthField));
    out.write (text.data(), text.size());

    // With trailingZero false the blob ends at its last text byte.
    if (trailingZero)
        out.writeByte (0);

    return out.getMemoryBlock();
}

std::string document (const std::string& children, const std::string& root = "PARAMS")
{
    // Lays the document out as a save does: the declaration, one space, then the root wrapping the
    // children.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

std::string child (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

/** A processor whose values all differ from the defaults, so a reset would show. */
struct Moved : Zr7Processor
{
    Moved()
    {
        // A fresh save holds time 0.5, feedback 0.35, level 0.5 and bypass 0, so each value set
        // here shows whether a restore kept it or reset it.
        setNormalised (*this, zr7::ids::time, 0.25f);
        setNormalised (*this, zr7::ids::feedback, 0.75f);
        setNormalised (*this, zr7::ids::level, 0.8f);
        setNormalised (*this, zr7::ids::bypass, 1.0f);
    }

    // Values in ids order, so two calls can be compared whole with EXPECT_EQ.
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
    // Only per-parameter notifications are counted; audioProcessorChanged does nothing, so other
    // change reports never add to the count.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (State, FreshBlobIsTheDocumentedLayout)
{
    Zr7Processor processor;
    const auto bytes = save (processor);

    // In a fresh save the children come in alphabetical id order, and feedback's default 0.35f is
    // written at double precision as 0.3500000238418579.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                            "<PARAM id=\"bypass\" value=\"0.0\"/>"
                            "<PARAM id=\"feedback\" value=\"0.3500000238418579\"/>"
                            "<PARAM id=\"level\" value=\"0.5\"/>"
                            "<PARAM id=\"time\" value=\"0.5\"/>"
                            "</PARAMS>";

    // The expected blob: the magic little-endian, the text length as four little-endian bytes, the
    // text, then one zero byte.
    std::vector<unsigned char> expected { 0x56, 0x43, 0x32, 0x21 };

    for (int shift = 0; shift < 32; shift += 8)
        expected.push_back ((unsigned char) ((xml.size() >> shift) & 0xff));

    expected.insert (expected.end(), xml.begin(), xml.end());
    expected.push_back (0);

    ASSERT_EQ (bytes.getSize(), expected.size());
    // On a mismatch the message shows the text between the 8-byte header and the final zero, hence
    // the offset 8 and the size minus 9.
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

    // Moved changes all four values, so restoring its blob gives exactly four notifications;
    // restoring the same blob again must give none and save the same bytes.
    EXPECT_EQ (counter.changes, 4);
    restore (target, saved);
    EXPECT_EQ (counter.changes, 4);
    EXPECT_EQ (save (target), saved);
    target.removeListener (&counter);
}

TEST (State, RestoreRulesForSingleValues)
{
    // Out-of-range values are clamped (1.7 gives 1, -2 gives 0), unreadable text and nan give 0,
    // level 0.12345 is expected at onGrid (0.123f), bypass 0.7 reads as on, and with a repeated id
    // the later child wins, so nan after 0.3 leaves 0.
    const struct { std::string children; const char* id; float expected; } cases[] = {
        { child (zr7::ids::time, "1.7"), zr7::ids::time, 1.0f },
        { child (zr7::ids::time, "-2"), zr7::ids::time, 0.0f },
        { child (zr7::ids::feedback, "abc"), zr7::ids::feedback, 0.0f },
        { child (zr7::ids::feedback, "nan"), zr7::ids::feedback, 0.0f },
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
            // Compared as std::string because ids[i] and c.id are separate pointers that need not
            // be equal even when their text is.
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
    // Level is absent and an unknown EXTRA element sits among the PARAMs, so the test sees where
    // the missing one goes and whether the unknown one survives.
    const auto document = ::document (child (zr7::ids::time, "0.1") + "<EXTRA note=\"kept\"/>" + child (zr7::ids::bypass, "0.0") + child (zr7::ids::feedback, "0.2"));
    restore (processor, blob (document));

    // Level was 0.8 in Moved and, missing from the document, keeps that value.
    EXPECT_EQ (raw (processor, zr7::ids::level), onGrid (0.8f));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.1f));

    const auto saved = save (processor);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    // The save keeps the document's own order and its EXTRA element, and appends the missing level
    // last, its float written at double precision.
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
    // A lower-case root is accepted and the next save keeps that spelling instead of PARAMS.
    restore (processor, blob (document (child (zr7::ids::time, "0.9"), "params")));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f));

    const auto saved = save (processor);
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    EXPECT_TRUE (xml.contains ("<params>")) << xml;

    // An upper-case document restored afterwards is still taken.
    restore (processor, blob (document (child (zr7::ids::time, "0.4"))));
    EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.4f));
}

TEST (State, BlobsReadDespiteAMissingZeroOrAnOverlongLength)
{
    const auto text = document (child (zr7::ids::time, "0.9"));

    // The same text twice: once without the trailing zero, once with a length field 1000 bytes
    // longer than the bytes present; both must restore time 0.9.
    for (const auto& candidate : { blob (text, -1, false), blob (text, (juce::int64) text.size() + 1000) })
    {
        Zr7Processor processor;
        restore (processor, candidate);
        EXPECT_EQ (raw (processor, zr7::ids::time), onGrid (0.9f));
    }
}

TEST (State, UnusableBlobsChangeNothing)
{
    const auto good = document (child (zr7::ids::time, "0.9") + child (zr7::ids::level, "0.1"));
    std::string deep = "<?xml version=\"1.0\"?> <PARAMS>";

    // 200000 unclosed levels, far beyond maxStateNestingDepth, to be refused from the text before
    // any recursive parse.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    std::string huge = "<PARAMS>" + child (zr7::ids::time, "0.9");

    // Padded with empty EXTRA elements past 100000 bytes, above maxStateTextBytes of 64 KiB, while
    // staying well-formed, so only the size rule can refuse it.
    while (huge.size() < 100000)
        huge += "<EXTRA/>";

    huge += "</PARAMS>";

    // Each case must leave the values and the next saved blob exactly as they were. The length
    // field is probed at 0, 0x80000000 and 0xffffffff, the last two reaching the reader as
    // negative ints; later cases reach the text checks: another root name, an instruction followed
    // by text, a repeated attribute, bytes FF FE, deep nesting, size and a self-referencing DTD
    // entity.
    const struct { const char* what; juce::MemoryBlock bytes; } cases[] = {
        { "empty", {} },
        { "eight bytes", blob ("", 0, false) },
        { "only the header and a zero", blob ("", 0, true) },
        { "wrong magic", blob (good, -1, true, 0x21324357) },
        { "length 0", blob (good, 0) },
        { "negative length", blob (good, 0x80000000ll) },
        { "length -1", blob (good, 0xffffffffll) },
        { "not XML", blob ("time=0.9") },
        { "another root", blob (document (child (zr7::ids::time, "0.9"), "STATE")) },
        { "an instruction inside", blob (document ("<?pi?>text" + child (zr7::ids::time, "0.9"))) },
        { "a repeated attribute", blob (document ("<PARAM id=\"level\" value=\"0.1\" id=\"other\"/>")) },
        { "invalid UTF-8", blob (document (child (zr7::ids::time, "0.9") + "<X a=\"\xff\xfe\"/>")) },
        { "very deep nesting", blob (deep) },
        { "a huge document", blob (huge) },
        { "a recursive entity", blob ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY a \"&a;\">]><PARAMS>"
                                      + child (zr7::ids::time, "&a;") + "</PARAMS>") },
    };

    for (const auto& c : cases)
    {
        Moved processor;
        const auto before = processor.values();
        const auto savedBefore = save (processor);
        processor.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (processor.values(), before) << c.what;
        EXPECT_EQ (save (processor), savedBefore) << c.what;
    }

    Moved processor;
    const auto before = processor.values();
    // A null pointer with size zero must be ignored as well.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.values(), before);
}

namespace
{
/** A state of ours with `bad` at one place: before the declaration, after it, inside an
    attribute value or inside a tag name. With `bad` empty it restores time 0.9. */
std::string documentWith (const std::string& bad, int where)
{
    return std::string (where == 0 ? bad : "") + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + (where == 1 ? bad : "")
           + " <PARAMS>" + child (zr7::ids::time, "0.9") + "<X" + (where == 3 ? bad : "") + " a=\"x" + (where == 2 ? bad : "")
           + "\"/></PARAMS>";
}

// Trace labels for documentWith's four places, indexed by where.
const char* const placesForBadText[] = { "at the start", "after the declaration", "inside an attribute value", "inside a tag name" };

/** Malformed UTF-8 of each class, and a NUL, that must never reach a framework string. */
const std::pair<const char*, std::string> malformedUtf8[] = {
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
} // namespace

TEST (State, MalformedUtf8AnywhereChangesNothing)
{
    for (int where = 0; where < 4; ++where)
    {
        SCOPED_TRACE (placesForBadText[where]);

        // The same document, well formed, with and without valid multi-byte text in it.
        for (const std::string fine : { "", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" })
        {
            // Valid multi-byte text is tried only inside the attribute value; at every place the
            // document with empty text must restore, so the refusals below come from the malformed
            // bytes alone.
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
    // The length counts three trailing zeros; the text before them must still restore time 0.9.
    restore (padded, blob (good + std::string (3, '\0'), (juce::int64) good.size() + 3));
    EXPECT_EQ (raw (padded, zr7::ids::time), onGrid (0.9f));

    Moved hidden;
    const auto before = hidden.values();
    // good.size() + 10 covers the one zero and the nine bytes of <PARAMS/>, so the length field
    // itself reaches past the zero into hidden text.
    restore (hidden, blob (good + std::string (1, '\0') + "<PARAMS/>", (juce::int64) good.size() + 10));
    EXPECT_EQ (hidden.values(), before);
}

TEST (State, EveryInputTheFuzzerKeptRestoresSafely)
{
    const auto corpus = juce::File (ZR7_FUZZ_CORPUS_DIR).findChildFiles (juce::File::findFiles, false);
    // More than 20 files are required, so a missing or emptied corpus fails instead of passing
    // with nothing checked; stateRoundTripFault is expected to return null for each.
    ASSERT_GT (corpus.size(), 20);

    for (const auto& file : corpus)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFileName();
        const auto* fault = stateRoundTripFault (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_EQ (fault, nullptr) << file.getFileName() << ": " << fault;
    }
}

TEST (State, DocumentsNestedUpToTheLimitAreTakenAndNoDeeper)
{
    // Well-formed and well within the size limit: only the depth decides. The root is the
    // first level; markup inside attributes, comments and CDATA does not count.
    const auto nestedTo = [] (int depth)
    {
        std::string open, close;

        for (int level = 2; level <= depth; ++level)
        {
            // Each extra level hides <x><y> in an attribute, <z> in a comment and <w> in CDATA;
            // counting any of them would push the depth past the limit at once.
            open += "<N a=\"<x><y>\"><!-- <z> --><![CDATA[<w>]]>";
            close = "</N>" + close;
        }

        // The root is level one and the N elements fill levels 2 to depth, so the deepest level is
        // exactly depth.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>" + child (zr7::ids::time, "0.9") + open + close + "</PARAMS>";
    };

    // Keeps the deeper document below a quarter of the size limit, so size cannot be what refuses
    // it.
    ASSERT_LT (nestedTo (zr7::maxStateNestingDepth + 1).size(), (size_t) zr7::maxStateTextBytes / 4);

    Zr7Processor atTheLimit;
    restore (atTheLimit, blob (nestedTo (zr7::maxStateNestingDepth)));
    EXPECT_EQ (raw (atTheLimit, zr7::ids::time), onGrid (0.9f));

    Moved deeper;
    const auto before = deeper.values();
    restore (deeper, blob (nestedTo (zr7::maxStateNestingDepth + 1)));
    EXPECT_EQ (deeper.values(), before);
}

TEST (State, BlobsCutOffInsideTheirTextAreIgnored)
{
    Zr7Processor source;
    setNormalised (source, zr7::ids::time, 0.9f);
    const auto full = save (source);
    // Text length without the 8-byte header and the final zero.
    const auto textLength = (int) full.getSize() - 9;

    // Each cut keeps the header and from 1 text byte up to all but the last one; cut 9, for
    // example, keeps only the opening '<'.
    for (int cut = 9; cut < 8 + textLength; ++cut)
    {
        Moved processor;
        const auto before = processor.values();
        // A smaller size makes the reader see fewer bytes than the length field claims.
        processor.setStateInformation (full.getData(), cut);
        ASSERT_EQ (processor.values(), before) << "cut after " << cut << " bytes";
    }
}

TEST (State, RestoredBypassFollowsTheEngineRules)
{
    Zr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::Random random (12);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noise (2, 4096);
    fillNoise (noise, random);
    // One block of noise is processed first, so the processor has had input before the bypassed
    // state arrives.
    processor.processBlock (noise, midi);

    Zr7Processor bypassedSource;
    setNormalised (bypassedSource, zr7::ids::bypass, 1.0f);
    restore (processor, save (bypassedSource));

    juce::AudioBuffer<float> block (2, 512);
    fillNoise (block, random);
    const juce::AudioBuffer<float> input (block);
    processor.processBlock (block, midi);
    // With bypass restored on, the next block must come out bit for bit equal to its input.
    expectBitIdentical (block, input);
    // Restoring an active state then releases it, wiping the echoes: see
    // Engine.EveryRestartSilencesTheEchoesPlayedBefore.
}

//==============================================================================
TEST (HostedBundle, StoresOurBlobWithTheWrapperTrailer)
{
    HostedBundle host;
    ASSERT_NE (host.instance, nullptr);
    const auto stored = componentState (*host.instance);

    Zr7Processor direct;
    const auto ours = save (direct);

    // Room for our blob, eight zero bytes, the tree, its 8-byte size and the 15-byte marker read
    // below.
    ASSERT_GT (stored.getSize(), ours.getSize() + 8 + 8 + 15);
    EXPECT_EQ (std::memcmp (stored.getData(), ours.getData(), ours.getSize()), 0);

    const auto* bytes = static_cast<const char*> (stored.getData());
    const auto* trailer = bytes + ours.getSize();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (trailer[i], 0) << i;

    EXPECT_EQ (std::string (bytes + stored.getSize() - 15, 15), "JUCEPrivateData");

    // The tree's size is the 64-bit little-endian int just before the 15-byte marker, hence the
    // end minus 23.
    const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + stored.getSize() - 23);
    const auto tree = juce::ValueTree::readFromData (trailer + 8, treeSize);
    EXPECT_TRUE (tree.hasType ("JUCEPrivateData"));
    EXPECT_TRUE (tree.hasProperty ("Bypass"));
}

TEST (HostedBundle, MalformedUtf8InAStoredStateChangesNothing)
{
    // A project whose component state is ours, with the wrapper's trailer, but whose text
    // holds malformed UTF-8: the host hands it to the bundle, which must take none of it.
    HostedBundle host;
    ASSERT_NE (host.instance, nullptr);
    auto& hosted = *host.instance;
    const auto parameters = hosted.getParameters();
    // Parameters 0 and 2 are moved away from their defaults, so a hostile state taken by mistake
    // would show in parameter 0.
    parameters[0]->setValueNotifyingHost (0.25f);
    parameters[2]->setValueNotifyingHost (0.8f);

    juce::MemoryBlock project;
    hosted.getStateInformation (project);
    const auto projectXml = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (projectXml, nullptr);
    const auto stored = componentState (hosted);
    Zr7Processor direct;
    // Our blob's size is where the wrapper's trailer starts in the stored state.
    const auto trailerOffset = save (direct).getSize();

    // Builds the saved project with its IComponent text replaced by a base64 blob of the given
    // text followed by the stored trailer.
    const auto projectWithComponent = [&] (const std::string& text)
    {
        juce::MemoryBlock component (blob (text));
        component.append (static_cast<const char*> (stored.getData()) + trailerOffset, stored.getSize() - trailerOffset);
        juce::XmlElement xml (*projectXml);
        xml.getChildByName ("IComponent")->deleteAllTextElements();
        xml.getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (xml, result);
        return result;
    };

    // The same route takes a well-formed document.
    {
        HostedBundle other;
        ASSERT_NE (other.instance, nullptr);
        // documentWith with empty text restores time 0.9, so reading 0.9 back shows this route
        // delivers a document to the bundle.
        const auto good = projectWithComponent (documentWith ("", 1));
        other.instance->setStateInformation (good.getData(), (int) good.getSize());
        EXPECT_FLOAT_EQ (other.instance->getParameters()[0]->getValue(), 0.9f);
    }

    for (int where = 0; where < 4; ++where)
        for (const auto& [what, bytes] : malformedUtf8)
        {
            const auto hostile = projectWithComponent (documentWith (bytes, where));
            hosted.setStateInformation (hostile.getData(), (int) hostile.getSize());
            // After every hostile project the component state and parameter 0 must still be what
            // they were before any was loaded.
            EXPECT_EQ (componentState (hosted), stored) << what << ", " << placesForBadText[where];
            EXPECT_FLOAT_EQ (parameters[0]->getValue(), 0.25f) << what << ", " << placesForBadText[where];
        }
}

TEST (HostedBundle, AProjectReopensWithItsValuesAndBothBypasses)
{
    for (bool hostBypassed : { false, true })
    {
        HostedBundle saved;
        ASSERT_NE (saved.instance, nullptr);
        const auto parameters = saved.instance->getParameters();
        parameters[0]->setValueNotifyingHost (0.25f);
        parameters[1]->setValueNotifyingHost (0.75f);
        parameters[2]->setValueNotifyingHost (0.8f);
        parameters[3]->setValueNotifyingHost (1.0f);
        // The host's bypass parameter is separate from the pedal's own bypass in parameter 3; both
        // must come back after the reopen.
        saved.instance->getBypassParameter()->setValueNotifyingHost (hostBypassed ? 1.0f : 0.0f);

        juce::MemoryBlock project;
        saved.instance->getStateInformation (project);

        HostedBundle reopened;
        ASSERT_NE (reopened.instance, nullptr);
        reopened.instance->setStateInformation (project.getData(), (int) project.getSize());
        const auto restored = reopened.instance->getParameters();

        EXPECT_FLOAT_EQ (restored[0]->getValue(), 0.25f);
        EXPECT_FLOAT_EQ (restored[1]->getValue(), 0.75f);
        EXPECT_FLOAT_EQ (restored[2]->getValue(), 0.8f);
        EXPECT_EQ (restored[3]->getValue(), 1.0f);
        EXPECT_EQ (reopened.instance->getBypassParameter()->getValue(), hostBypassed ? 1.0f : 0.0f);

        // The pedal's own bypass really is on: audio passes untouched.
        reopened.instance->prepareToPlay (48000.0, 512);
        juce::Random random (13);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);
        fillNoise (block, random);
        const juce::AudioBuffer<float> input (block);
        reopened.instance->processBlock (block, midi);
        expectBitIdentical (block, input);
        reopened.instance->releaseResources();
    }
}
