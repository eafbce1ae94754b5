// zr7-render.exe with Windows' own kinds of file name, under Wine or on Windows: a device as
// the output, and the input reached again through another drive letter or another spelling.

#include "BuiltBundle.h"
#include "RenderToolPath.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace
{
struct ToolRun
{
    juce::uint32 exitCode = 0;
    juce::StringArray lines;
};

ToolRun runTool (juce::StringArray arguments)
{
    arguments.insert (0, ZR7_RENDER_TOOL);
    arguments.addArray ({ "--plugin", ZR7_BUILT_BUNDLE });

    juce::ChildProcess tool;

    if (! tool.start (arguments))
    {
        ADD_FAILURE() << "zr7-render.exe did not start: " << arguments.joinIntoString (" ");
        return { 99, {} };
    }

    if (! tool.waitForProcessToFinish (60000))
    {
        tool.kill();
        ADD_FAILURE() << "zr7-render.exe did not finish within 60 s: " << arguments.joinIntoString (" ");
        return { 99, {} };
    }

    auto lines = juce::StringArray::fromLines (tool.readAllProcessOutput().trim());
    lines.removeEmptyStrings();
    return { tool.getExitCode(), lines };
}

/** A drive letter standing for a folder, as `subst` makes one, for as long as it lives. */
class SubstitutedDrive
{
public:
    explicit SubstitutedDrive (const juce::File& folder) : target (folder.getFullPathName())
    {
        for (juce::juce_wchar letter = 'Y'; letter > 'L' && name.isEmpty(); --letter)
        {
            const auto candidate = juce::String::charToString (letter) + ":";

            if (GetDriveTypeW ((candidate + "\\").toWideCharPointer()) == DRIVE_NO_ROOT_DIR
                && DefineDosDeviceW (0, candidate.toWideCharPointer(), target.toWideCharPointer()) != 0)
                name = candidate;
        }
    }

    ~SubstitutedDrive()
    {
        if (name.isNotEmpty())
            DefineDosDeviceW (DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, name.toWideCharPointer(), target.toWideCharPointer());
    }

    SubstitutedDrive (const SubstitutedDrive&) = delete;
    SubstitutedDrive& operator= (const SubstitutedDrive&) = delete;

    juce::String name;

private:
    juce::String target;
};

/** The file's name through Wine's drive Z:, the root of the Unix file system; empty outside
    Wine. Wine resolves drive letters through its prefix, so one that a program defines for
    itself reaches no file. */
juce::String throughWinesRootDrive (const juce::File& file)
{
    using UnixNameOf = char* (__cdecl*) (const wchar_t*);
    const auto kernel = GetModuleHandleW (L"kernel32.dll");
    const auto entry = kernel != nullptr ? GetProcAddress (kernel, "wine_get_unix_file_name") : nullptr;

    if (entry == nullptr)
        return {};

    auto* const unixName = reinterpret_cast<UnixNameOf> (reinterpret_cast<void*> (entry)) (file.getFullPathName().toWideCharPointer());

    if (unixName == nullptr)
        return {};

    const auto name = "Z:" + juce::String (unixName).replaceCharacter ('/', '\\');
    HeapFree (GetProcessHeap(), 0, unixName);
    return name;
}

class RenderToolOnWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zr7-render-windows", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (RenderToolOnWindows, RendersIntoTheNullDevice)
{
    const auto run = runTool ({ "-o", "NUL" });
    EXPECT_EQ (run.exitCode, 0u) << run.lines.joinIntoString ("\n");
}

TEST_F (RenderToolOnWindows, RefusesAnOutputThatIsTheInputByAnotherName)
{
    const auto input = folder.getChildFile ("take.wav");
    ASSERT_EQ (runTool ({ "-o", input.getFullPathName() }).exitCode, 0u);

    juce::MemoryBlock before;
    ASSERT_TRUE (input.loadFileAsData (before));

    // Another drive letter: Wine's own root drive under Wine, a substituted one on Windows.
    const SubstitutedDrive drive (folder);
    auto throughAnotherDrive = throughWinesRootDrive (input);

    if (throughAnotherDrive.isEmpty() && drive.name.isNotEmpty())
        throughAnotherDrive = drive.name + "\\take.wav";

    ASSERT_TRUE (juce::File (throughAnotherDrive).existsAsFile()) << "no other drive reaches " << input.getFullPathName();
    ASSERT_NE (throughAnotherDrive[0], input.getFullPathName()[0]);

    const juce::String otherNames[] { throughAnotherDrive,
                                      folder.getChildFile ("TAKE.WAV").getFullPathName(),
                                      folder.getFullPathName() + "\\.\\take.wav" };

    for (const auto& otherName : otherNames)
    {
        const auto run = runTool ({ input.getFullPathName(), "-o", otherName });
        EXPECT_EQ (run.exitCode, 1u) << otherName;
        EXPECT_EQ (run.lines.size(), 1) << otherName << ":\n" << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].contains ("name the same file")) << otherName << ": " << run.lines[0];

        juce::MemoryBlock after;
        ASSERT_TRUE (input.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the input changed when the output was " << otherName;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << otherName;
    }
}
