/*
 * Tests the standalone program's settings holder, zr7::StandaloneSettings, against real files in a
 * private temporary folder. Each test writes bytes with a chosen mode, builds a holder on that
 * path, calls load(), then setValue() and save(), and checks the returned message, isKept(), the
 * file's bytes and mode, and the folder's listing. A refused, unreadable or folder-shaped file
 * must survive untouched while the run starts from defaults. Accepted files round-trip, merge with
 * another instance's save and leave no temporary files behind. Cases that need a permission denial
 * run in a forked child that first gives up root, and report back through its exit status.
 */
#include "state/Base64BlockChecks.h"
#include "KeptInputs.h"
#include "SettingsCorpusPath.h"
#include "standalone/SettingsFileReplacement.h"
#include "SettingsRoundTrip.h"
#include "standalone/StandaloneSettings.h"
#include "StateBlobFraming.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** In a child process of a test run as root, plays the program's part as the user nobody,
    whom the modes under test do stop; ends the child with status 2 when it cannot. */
void becomeNobodyWhenRoot()
{
    // Privileges are dropped only when the effective user is root. The group must change before
    // the user, because once the user id stops being root the process may no longer call setgid.
    if (geteuid() == 0 && (setgid (65534) != 0 || setuid (65534) != 0))
    {
        std::cerr << "could not become the user nobody";
        // _Exit ends the forked child without running exit handlers or the test framework's
        // teardown. Status 2 differs from the 0 that EXPECT_EXIT waits for, so this path fails the
        // test.
        std::_Exit (2);
    }
}

/** A folder of the test's own, removed afterwards, holding the settings file. */
class StandaloneSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place. The string's writable buffer therefore
        // ends up holding the created folder's path.
        std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/zr7-settings-XXXXXX").toStdString();
        // A fatal assertion in SetUp makes gtest skip the test body.
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        folder = juce::File (pattern);
        // Only the path is fixed here, and nothing is created. Each test decides whether the path
        // is absent, a file, a folder or a link.
        file = folder.getChildFile ("ZR-7 Delay.settings");
    }

    void TearDown() override
    {
        // Some tests leave the folder at 0555, where its entries cannot be removed. Giving the
        // owner full access first lets the recursive delete succeed.
        chmod (folder.getFullPathName().toRawUTF8(), 0700);
        folder.deleteRecursively();
    }

    void writeFile (const juce::MemoryBlock& bytes, mode_t mode = 0640)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        // The mode is set after writing because a newly created file takes its mode from the
        // umask, and tests later compare modeOf against exactly this value.
        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    void writeFile (const std::string& text, mode_t mode = 0640)
    {
        writeFile (juce::MemoryBlock (text.data(), text.size()), mode);
    }

    static mode_t modeOf (const juce::File& f)
    {
        // Zero-initialised, so a failed stat reads as mode 0.
        struct stat info = {};
        stat (f.getFullPathName().toRawUTF8(), &info);
        // Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits. A
        // regular file written at 0640 therefore compares equal to 0640u.
        return info.st_mode & 07777;
    }

    juce::StringArray folderContents() const
    {
        juce::StringArray names;

        // Lists only the top level, files and folders alike. A leftover temporary file beside the
        // settings file shows up as an extra name.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (child.getFileName());

        // Sorting makes comparisons independent of the order in which the directory returns its
        // entries.
        names.sort (false);
        return names;
    }

    juce::File folder, file;
};

std::string withHeader (const std::string& body)
{
    // Every body the tests write gets this declaration and blank line in front, so the files look
    // like saved settings.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n" + body;
}

/** A settings file of exactly `size` bytes, one value padding it out. */
std::string settingsOfSize (std::size_t size)
{
    // The frame has an empty val attribute, which is the only place the padding goes.
    const auto frame = withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"\"/></PROPERTIES>");
    auto text = frame;
    // Padding is inserted before the closing quote, so the text stays well-formed XML. For
    // example, size 1000 inserts 1000 minus frame.size() x's. Because the subtraction is unsigned,
    // size must not be smaller than the frame.
    text.insert (frame.find ("\"/>"), size - frame.size(), 'x');
    return text;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;

    // A times of zero or less gives an empty string.
    for (int i = 0; i < times; ++i)
        text += piece;

    return text;
}

// The plug-in's state as the framework's holder stores it: magic, length, text, a zero.
juce::String storedState()
{
    const std::string text = "<PARAMS><PARAM id=\"time\" value=\"0.25\"/></PARAMS>";
    // The framework's base64 text of a block is the byte count, a dot, then the characters. That
    // is the form a filterState value takes.
    const auto blob = zr7::frameStateBlob (text);
    return juce::MemoryBlock (blob.data(), blob.size()).toBase64Encoding();
}
} // namespace

TEST_F (StandaloneSettingsTest, RefusedFilesAreKeptByteForByteAndNeverWritten)
{
    // Each case holds the name used in the failure trace, the exact bytes on disk, and a phrase
    // load's message must contain.
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* said;
    };

    // Each case is a file load must refuse. Some cases are whole-file faults: depth, instructions,
    // a DTD, bad UTF-8, truncation, the wrong root and size. Others are the same faults found
    // inside one value, where the message also names the setting. The half-again size case also
    // checks that the message quotes a size.
    const std::vector<Case> cases {
        { "nested 200,000 deep", withHeader ("<PROPERTIES>" + repeated ("<a>", 200000)),
          "is not a settings file this program can read: its elements nest deeper than any of ours" },
        { "instruction in content", withHeader ("<PROPERTIES><VALUE name=\"a\"><?pi x?>text</VALUE></PROPERTIES>"),
          "is not a settings file this program can read: it holds a processing instruction" },
        { "a DTD", withHeader ("<!DOCTYPE a [<!ENTITY e \"&e;\">]><PROPERTIES/>"), "carries a DTD" },
        { "not UTF-8", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"\xc0\xaf\"/></PROPERTIES>"), "is not UTF-8 text" },
        { "framework's binary format", std::string ("PROP\x01\x00\x00\x00", 8), "is not UTF-8 text" },
        { "cut off", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES"), "is cut off" },
        { "not XML", withHeader ("<PROPERTIES><VALUE name \"a\"/></PROPERTIES>"), "is not well-formed XML" },
        { "another program's", withHeader ("<SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>"), "its root element is <SETTINGS>" },
        { "one byte over the limit", settingsOfSize (zr7::StandaloneSettings::maxFileBytes + 1), "is larger than the settings ever are" },
        { "larger than ours", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"" + std::string (zr7::StandaloneSettings::maxFileBytes, 'x') + "\"/></PROPERTIES>"),
          "is larger than the settings ever are" },
        { "half as large again as the limit", settingsOfSize (zr7::StandaloneSettings::maxFileBytes * 3 / 2),
          "is larger than the settings ever are (1.5 MB)" },
        // Escaped in an attribute, out of the file's own text, but parsed again by the framework.
        { "instruction in a value", withHeader ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;?pi x?&gt;text&lt;/a&gt;\"/></PROPERTIES>"),
          "is not a settings file this program can read: in its setting \"audioSetup\", it holds a processing instruction" },
        { "DTD in a value", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"&lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;e;&quot;&gt;]&gt;&lt;a&gt;&amp;e;&lt;/a&gt;\"/></PROPERTIES>"),
          "in its setting \"a\", it carries a DTD" },
        { "nested value", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"" + repeated ("&lt;a&gt;", 100000) + "\"/></PROPERTIES>"),
          "in its setting \"a\", its elements nest deeper than any of ours" },
        { "reads back otherwise once saved", withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"&lt;b   /&gt;\"/></PROPERTIES>"),
          "would not read back the same once saved" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The unusual mode 0604 makes it visible if save rewrote or re-created the file.
        writeFile (c.bytes, 0604);

        zr7::StandaloneSettings settings (file);
        const auto said = settings.load();
        // Every refusal begins with the full path and a space, and ends with the same sentence
        // about keeping the file and saving nothing.
        EXPECT_TRUE (said.startsWith (file.getFullPathName() + " ")) << said;
        EXPECT_TRUE (said.contains (c.said)) << said;
        EXPECT_TRUE (said.endsWith ("it is kept as it is, and this run starts from the defaults and saves nothing")) << said;

        // This stands in for the framework's holder storing the plug-in state at quit. Even with a
        // change pending, a refused file must not be written.
        settings.setValue ("filterState", storedState());
        // The refusal was reported once by load, so save reports nothing more.
        EXPECT_EQ (settings.save(), juce::String());
        EXPECT_FALSE (settings.isKept());

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        // The bytes are compared exactly, not as parsed XML, so even a rewrite with the same
        // meaning would fail.
        EXPECT_TRUE (after == juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (modeOf (file), 0604u);
        // The settings file must be the folder's only entry, so save left no temporary file.
        EXPECT_EQ (folderContents(), juce::StringArray (file.getFileName()));
    }
}

TEST_F (StandaloneSettingsTest, UnreadableOrFolderIsKeptAndSaidOnce)
{
    // Mode 0 denies reading to everyone except root, which the child below handles.
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"), 0);

    // No mode stops root from reading: run as root, the program's part is played by the user
    // nobody, in a child process, and its findings come back as the child's exit status.
    const auto readAndSave = [this]
    {
        // The folder was created 0700, which the user nobody could not enter. Opening it to 0755
        // means the read fails only on the file's own mode, giving Permission denied.
        if (chmod (folder.getFullPathName().toRawUTF8(), 0755) != 0)
            std::_Exit (2);

        becomeNobodyWhenRoot();

        zr7::StandaloneSettings settings (file);
        const auto said = settings.load();
        // The system's error text appears in parentheses after "cannot be read".
        const auto expected = file.getFullPathName() + " cannot be read (Permission denied); it is kept as it is, and this run starts from the defaults and saves nothing";
        settings.setValue ("a", "2");
        const auto saveSaid = settings.save();

        // load must give exactly this message, and save must stay silent and write nothing.
        if (said != expected || saveSaid.isNotEmpty())
        {
            std::cerr << "load said: " << said << "\nsave said: " << saveSaid;
            std::_Exit (1);
        }

        std::_Exit (0);
    };

    // EXPECT_EXIT runs the lambda in a child process. The empty pattern accepts any stderr, so
    // only the exit code decides the result.
    EXPECT_EXIT (readAndSave(), testing::ExitedWithCode (0), "");
    // The child must not have changed the file's mode.
    EXPECT_EQ (modeOf (file), 0u);
    // The file is made readable again so the parent can compare its text, even when the parent
    // does not run as root.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (file.loadFileAsString().toStdString(), withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
}

TEST_F (StandaloneSettingsTest, AFolderInTheFilesPlaceIsLeftAlone)
{
    // A folder takes the settings file's path.
    ASSERT_TRUE (file.createDirectory());

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), file.getFullPathName() + " is a folder, not a file; it is kept as it is, and this run starts from the defaults and saves nothing");
    settings.setValue ("a", "2");
    EXPECT_EQ (settings.save(), juce::String());
    EXPECT_FALSE (settings.isKept());
    EXPECT_TRUE (file.isDirectory());
    // save must not have created anything inside that folder.
    EXPECT_EQ (file.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (StandaloneSettingsTest, ReadsAndWritesTheFrameworksOwnFormatByteForByte)
{
    // What earlier versions saved through the framework's properties file.
    juce::PropertiesFile::Options options;
    // A negative delay turns off timed saving, so the framework's file writes only when save() is
    // called.
    options.millisecondsBeforeSaving = -1;
    const auto audioSetup = "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"48000.0\"/>";
    {
        // The scope ends this framework object before the file is read, so only one writer holds
        // the file.
        juce::PropertiesFile framework (file, options);
        framework.setValue ("audioSetup", audioSetup);
        framework.setValue ("filterState", storedState());
        framework.setValue ("shouldMuteInput", false);
        // Quotes, an ampersand and angle brackets must be escaped in the attribute and come back
        // unchanged.
        framework.setValue ("lastStateFile", "/home/someone/a \"quoted\" & <odd> name");
        ASSERT_TRUE (framework.save());
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));

    zr7::StandaloneSettings settings (file);
    // A file the framework wrote loads silently.
    EXPECT_EQ (settings.load(), juce::String());
    EXPECT_EQ (settings.getValue ("audioSetup"), audioSetup);
    EXPECT_EQ (settings.getValue ("filterState"), storedState());
    EXPECT_EQ (settings.getValue ("lastStateFile"), "/home/someone/a \"quoted\" & <odd> name");
    // isKept is true for a file the holder accepted and may write back.
    EXPECT_TRUE (settings.isKept());

    // A change makes a save; the file is then what the framework would have written.
    settings.setValue ("shouldMuteInput", true);
    EXPECT_EQ (settings.save(), juce::String());
    EXPECT_TRUE (settings.isKept());

    // A second file, written by the framework with the same values after the change, gives the
    // text to compare against.
    const auto copy = folder.getChildFile ("framework.settings");
    {
        juce::PropertiesFile framework (copy, options);
        framework.setValue ("audioSetup", audioSetup);
        framework.setValue ("filterState", storedState());
        framework.setValue ("shouldMuteInput", true);
        framework.setValue ("lastStateFile", "/home/someone/a \"quoted\" & <odd> name");
        ASSERT_TRUE (framework.save());
    }

    // The holder's saved text must equal the framework's output, so older builds can still read
    // it.
    EXPECT_EQ (file.loadFileAsString(), copy.loadFileAsString());
}

TEST_F (StandaloneSettingsTest, ValuesThatOnlyLookLikeXmlAreKeptAsText)
{
    // These values contain < but are not XML that parses. Values are checked as XML, as the value
    // cases in the refusal test show, yet these must pass as plain text.
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"&lt;3\"/><VALUE name=\"b\" val=\" &lt;x y=&quot;1&quot;\"/></PROPERTIES>"));

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    EXPECT_EQ (settings.getValue ("a"), "<3");
    EXPECT_EQ (settings.getValue ("b"), " <x y=\"1\"");

    settings.setValue ("c", "1");
    EXPECT_EQ (settings.save(), juce::String());

    zr7::StandaloneSettings reread (file);
    EXPECT_EQ (reread.load(), juce::String());
    // A reload of the saved file must give back every property exactly, including the ones that
    // look like XML.
    EXPECT_TRUE (reread.getAllProperties() == settings.getAllProperties());
}

TEST_F (StandaloneSettingsTest, SaveKeepsTheModeAndLeavesNoTemporaryFile)
{
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"), 0600);

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    settings.setValue ("a", "2");
    EXPECT_EQ (settings.save(), juce::String());

    // The save must keep the file's 0600 mode instead of taking a fresh one.
    EXPECT_EQ (modeOf (file), 0600u);
    // No temporary file may remain beside the settings file after a successful save.
    EXPECT_EQ (folderContents(), juce::StringArray (file.getFileName()));

    zr7::StandaloneSettings reread (file);
    EXPECT_EQ (reread.load(), juce::String());
    EXPECT_EQ (reread.getValue ("a"), "2");
}

TEST_F (StandaloneSettingsTest, ALinkStaysALinkAndTheFileItNamesGetsTheSave)
{
    const auto dotfiles = folder.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto real = dotfiles.getChildFile ("zr7.settings");
    ASSERT_TRUE (real.replaceWithText (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>")));
    ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    // The link's target is relative, so it resolves against the folder holding the link.
    ASSERT_EQ (symlink ("dotfiles/zr7.settings", file.getFullPathName().toRawUTF8()), 0);

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    settings.setValue ("a", "2");
    EXPECT_EQ (settings.save(), juce::String());

    // save writes through the link rather than replacing the link with a regular file.
    EXPECT_TRUE (file.isSymbolicLink());
    // The file the link names keeps its 0600 mode.
    EXPECT_EQ (modeOf (real), 0600u);
    // Only the real file remains in its folder, with no leftover from the save.
    EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    zr7::StandaloneSettings reread (real);
    EXPECT_EQ (reread.load(), juce::String());
    EXPECT_EQ (reread.getValue ("a"), "2");
}

TEST_F (StandaloneSettingsTest, AFailedSaveSaysSoAndKeepsTheEarlierFile)
{
    const auto earlier = withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>");
    writeFile (earlier, 0644);
    // A read-only folder lets the file be read but blocks creating anything in it, so the save
    // cannot go through.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    // No mode stops root from writing: run as root, the program's part is played by the user
    // nobody, in a child process, and its findings come back as the child's exit status.
    const auto loadAndSave = [this]
    {
        becomeNobodyWhenRoot();

        zr7::StandaloneSettings settings (file);
        const auto loadSaid = settings.load();
        settings.setValue ("a", "2");
        const auto saveSaid = settings.save();
        // The save error names the path and the system's error text, and says the settings are
        // lost.
        const auto expected = "cannot save the settings to " + file.getFullPathName() + " (Permission denied); they are lost";

        // After a failed save, isKept must be false.
        if (loadSaid.isNotEmpty() || saveSaid != expected || settings.isKept())
        {
            std::cerr << "load said: " << loadSaid << "\nsave said: " << saveSaid;
            std::_Exit (1);
        }

        std::_Exit (0);
    };

    EXPECT_EXIT (loadAndSave(), testing::ExitedWithCode (0), "");
    // The earlier file must be untouched by the failed save.
    EXPECT_EQ (file.loadFileAsString().toStdString(), earlier);
}

TEST_F (StandaloneSettingsTest, AFileOfExactlyTheLimitIsRead)
{
    const auto text = settingsOfSize (zr7::StandaloneSettings::maxFileBytes);
    // The check that the text is exactly maxFileBytes guards the test itself, since settingsOfSize
    // pads to the requested size.
    ASSERT_EQ (text.size(), zr7::StandaloneSettings::maxFileBytes);
    writeFile (text);

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    // The value holds all the padding, which is the total size minus the size of the empty frame.
    EXPECT_EQ (settings.getValue ("a").length(), (int) (text.size() - withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"\"/></PROPERTIES>").size()));
}

TEST_F (StandaloneSettingsTest, ARenameThatFailsIsAFailedSaveThatLeavesNothingBehind)
{
    // A folder with something in it where the file goes: the temporary file is written and
    // synced, and only the rename over the folder fails.
    ASSERT_TRUE (file.getChildFile ("kept").create().wasOk());

    // replaceAtomically returns error text rather than a flag. The expected text is built from
    // errorText, so both must word EISDIR the same way.
    EXPECT_EQ (zr7::settingsfile::replaceAtomically (file, "<PROPERTIES/>\n"), zr7::settingsfile::errorText (EISDIR));
    // The folder's contents must be left alone.
    EXPECT_TRUE (file.getChildFile ("kept").existsAsFile());
    // The folder listing shows the temporary file was removed after the failed rename.
    EXPECT_EQ (folderContents(), juce::StringArray (file.getFileName()));
}

TEST_F (StandaloneSettingsTest, DamagedPluginStateIsLeftOutAndRepairedBySaving)
{
    struct Case
    {
        const char* value;
        bool taken;
    };

    // good is a valid stored state. It is used both as an accepted case and as the value saved
    // afterwards.
    const auto good = storedState();

    // Each value is framework base64 text: a byte count, a dot, then the characters. Five bytes
    // are 40 bits, and 40 divided by 6 rounds up to 7 characters, so six or eight characters are
    // refused. Negative, signed, space-led, over-long or oversized counts are refused too. "0." is
    // zero bytes with no characters, and it is taken.
    const std::vector<Case> cases {
        { "-1.AAAA", false },
        { "4000000000.AAAA", false },
        { "12345678901234567890.AAAA", false },
        { "+5.AAAAAAA", false },
        { " 5.AAAAAAA", false },
        { "5.AAAAAA", false },                       // one character short of 5 bytes
        { "5.AAAAAAAA", false },                     // one too many
        { "5.AAAAAA!", false },                      // outside the alphabet
        { "99999.AAAA", false },                     // more than any state of ours
        { "no dot", false },
        { "", false },
        { good.toRawUTF8(), true },
        { "0.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        writeFile (withHeader ("<PROPERTIES><VALUE name=\"filterState\" val=\"" + std::string (c.value)
                               + "\"/><VALUE name=\"other\" val=\"x\"/></PROPERTIES>"));

        zr7::StandaloneSettings settings (file);
        const auto said = settings.load();
        // A damaged filterState drops only that key; other settings still load.
        EXPECT_EQ (settings.getValue ("other"), "x");

        if (c.taken)
        {
            EXPECT_EQ (said, juce::String());
            EXPECT_EQ (settings.getValue ("filterState"), c.value);
            continue;
        }

        // The damaged state is reported with the path, and the message says the defaults will be
        // saved at quit.
        EXPECT_EQ (said, "the knob settings in " + file.getFullPathName() + " are damaged; the knobs start at their defaults, saved there when the program quits");
        // The damaged value is removed rather than kept, so a later save never writes it back.
        EXPECT_FALSE (settings.containsKey ("filterState"));

        // The framework's holder stores the state again as the program quits.
        settings.setValue ("filterState", good);
        // A save after a damaged load writes normally, since only the one value was dropped.
        EXPECT_EQ (settings.save(), juce::String());

        zr7::StandaloneSettings reread (file);
        EXPECT_EQ (reread.load(), juce::String());
        EXPECT_EQ (reread.getValue ("filterState"), good);
        EXPECT_EQ (reread.getValue ("other"), "x");
    }
}

TEST_F (StandaloneSettingsTest, TwoInstancesMergeByKey)
{
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"shared\" val=\"0\"/><VALUE name=\"gone\" val=\"0\"/></PROPERTIES>"));

    // Two holders on one file stand in for two running instances.
    zr7::StandaloneSettings first (file), second (file);
    EXPECT_EQ (first.load(), juce::String());
    EXPECT_EQ (second.load(), juce::String());

    first.setValue ("firstOnly", "1");
    first.setValue ("shared", "first");
    second.setValue ("secondOnly", "2");
    second.removeValue ("gone");

    // The first to quit finds the file as it read it.
    EXPECT_EQ (second.save(), juce::String());

    // The last keeps the other's changes, and says which of its own went over the other's.
    EXPECT_EQ (first.save(), "another instance saved " + file.getFullPathName()
                                 + " while this one ran: its settings are kept alongside this one's changes");

    zr7::StandaloneSettings reread (file);
    EXPECT_EQ (reread.load(), juce::String());
    EXPECT_EQ (reread.getValue ("firstOnly"), "1");
    EXPECT_EQ (reread.getValue ("secondOnly"), "2");
    EXPECT_EQ (reread.getValue ("shared"), "first");
    // The removal made by the second instance survives the first's save, even though the first had
    // loaded that key.
    EXPECT_FALSE (reread.containsKey ("gone"));

    // Both change the same setting: the later save's value stands, and it says so.
    second.setValue ("shared", "second");
    // The second instance's view is now behind the first's save. Both have changed shared, so the
    // message names it, and this later save's value wins.
    EXPECT_EQ (second.save(), "another instance saved " + file.getFullPathName()
                                  + " while this one ran: its settings are kept, but for shared, which this one changed too and saved");

    zr7::StandaloneSettings again (file);
    EXPECT_EQ (again.load(), juce::String());
    EXPECT_EQ (again.getValue ("shared"), "second");
    EXPECT_EQ (again.getValue ("firstOnly"), "1");
}

TEST_F (StandaloneSettingsTest, AFileRefusedAtSaveTimeIsNotWrittenOver)
{
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    settings.setValue ("a", "2");

    // Another program replaces the file between load and save with content a load would refuse.
    const auto theirs = withHeader ("<PROPERTIES><VALUE name=\"a\"><?pi x?>text</VALUE></PROPERTIES>");
    writeFile (theirs, 0600);
    EXPECT_EQ (settings.save(), "another program changed " + file.getFullPathName()
                                    + ", which now is not a settings file this program can read: it holds a processing instruction;"
                                      " it is kept as it is, and this run's settings are not saved");
    // isKept turns false once a refused file is found at save time, and no later save writes.
    EXPECT_FALSE (settings.isKept());
    EXPECT_EQ (file.loadFileAsString().toStdString(), theirs);
    // The other program's mode is kept as well as its bytes.
    EXPECT_EQ (modeOf (file), 0600u);

    // Said once: a later save stays silent and writes nothing.
    EXPECT_EQ (settings.save(), juce::String());
}

TEST_F (StandaloneSettingsTest, AnUnchangedRunDoesNotWrite)
{
    const auto earlier = withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>");
    writeFile (earlier, 0640);

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());
    // Setting a value it already has does not count as a change.
    settings.setValue ("a", "1");

    // Another instance's later file is not rewritten by one that changed nothing.
    const auto theirs = withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"3\"/></PROPERTIES>");
    writeFile (theirs, 0640);
    // With no change, save writes nothing, so the other instance's newer file stands.
    EXPECT_EQ (settings.save(), juce::String());
    EXPECT_EQ (file.loadFileAsString().toStdString(), theirs);
}

TEST_F (StandaloneSettingsTest, LeftoversOfKilledSavesGoOnlyWhenTheirSaveCannotBeRunning)
{
    writeFile (withHeader ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));

    // A pid above pid_max cannot belong to a running process.
    const auto noSuchProcess = juce::String (juce::File ("/proc/sys/kernel/pid_max").loadFileAsString().trim().getIntValue() + 1);
    const auto running = juce::String (getpid());
    // Two minutes back in time marks a leftover as old.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2);

    struct Leftover
    {
        juce::String name;
        bool stays;
        bool isOld;
    };

    // The holder's own leftover names embed a pid, and they go only when no process has that pid.
    // The framework-style temporary names go only when old. Names that differ from either pattern
    // stay.
    const std::vector<Leftover> leftovers {
        { ".ZR-7 Delay.settings." + noSuchProcess + ".saving", false, false },
        { ".ZR-7 Delay.settings." + running + ".saving", true, false },
        { ".ZR-7 Delay.settings.x1.saving", true, false },           // not one of ours
        { "ZR-7 Delay_temp1a2b3c4d.settings", false, true },
        { "ZR-7 Delay_temp1a2b3c4d.settings.keep", true, true },     // not the framework's name
        { "ZR-7 Delay_tempabc.settings", true, false },              // a save may still be running
        { "Other_temp1a2b3c4d.settings", true, true },
    };

    for (const auto& leftover : leftovers)
    {
        const auto f = folder.getChildFile (leftover.name);
        ASSERT_TRUE (f.replaceWithText ("half a save"));

        if (leftover.isOld)
        {
            // The modification time decides age for the framework-style names.
            ASSERT_TRUE (f.setLastModificationTime (old));
        }
    }

    zr7::StandaloneSettings settings (file);
    EXPECT_EQ (settings.load(), juce::String());

    // The leftovers are cleared during load, before any save.
    for (const auto& leftover : leftovers)
        EXPECT_EQ (folder.getChildFile (leftover.name).exists(), leftover.stays) << leftover.name;
}

TEST_F (StandaloneSettingsTest, KeptInputsOfTheSettingsFuzzerRoundTrip)
{
    // Every kept input must round-trip through a settings file in the test's folder. The lambda
    // returns the fault found, if any.
    zr7test::replayKeptInputs (ZR7_SETTINGS_CORPUS_DIR, 1, [this] (const std::uint8_t* data, std::size_t size)
                               { return zr7test::settingsRoundTripFault (data, size, folder); });
}

TEST (FrameworkBase64Block, TakesOnlyWhatTheFrameworksEncoderWrites)
{
    // The sizes cover empty, the short remainders and larger blocks. The largest equals the limit
    // passed below.
    for (int size : { 0, 1, 2, 3, 4, 5, 6, 100, 257 })
    {
        juce::MemoryBlock block ((size_t) size);

        for (int i = 0; i < size; ++i)
            block[i] = (char) (i * 37);

        const auto text = block.toBase64Encoding();
        const auto utf8 = text.toUTF8();
        // The length excludes the terminating zero. Every block the encoder writes is taken when
        // the limit is 257.
        EXPECT_TRUE (zr7::isFrameworkBase64Block (utf8, utf8.sizeInBytes() - 1, 257)) << text;

        if (size > 0)
        {
            // A limit one byte below the block's real size must refuse it, so the limit is a hard
            // upper bound.
            EXPECT_FALSE (zr7::isFrameworkBase64Block (utf8, utf8.sizeInBytes() - 1, (size_t) size - 1)) << text;
        }
    }
}

// The framework's properties file, written here as earlier versions wrote it, broadcasts its
// changes through the message manager.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // This object is created after gtest reads its flags and lives until all tests finish.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
