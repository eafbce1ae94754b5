// Replacing a file whole, on its own: what the standalone program's settings and zr7-render's
// outputs, each tested end to end, ask of it differently.

#include "files/FileReplacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A folder of the test's own, anyone may write in, removed afterwards. */
class FileReplacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/zr7-replacement-XXXXXX";
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        folder = pattern;
        ASSERT_EQ (chmod (folder.c_str(), 0777), 0);
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

    std::string folder;
};

TEST_F (FileReplacementTest, AnOwnerThatCannotBeGivenFailsOnlyWhenRequired)
{
    const struct
    {
        zr7::files::OwnerChange change;
        int error;
    } cases[] = {
        { zr7::files::OwnerChange::required, EPERM },
        { zr7::files::OwnerChange::bestEffort, 0 },
    };

    for (const auto& c : cases)
    {
        const auto path = folder + "/temporary" + std::to_string (c.error);

        // Run as root, the user nobody plays the one who may not give a file to root, in a
        // child process that says what it saw through its exit status.
        const auto settle = [&]
        {
            if (geteuid() == 0 && (setgid (65534) != 0 || setuid (65534) != 0))
                std::_Exit (100);

            const auto descriptor = open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);

            if (descriptor < 0)
                std::_Exit (101);

            const auto error = zr7::files::settleReplacement (descriptor, zr7::files::KeptAttributes { 0604, 0, 0 }, c.change);
            struct stat info {};

            if (error != c.error || fstat (descriptor, &info) != 0)
                std::_Exit (102);

            // What is done is done in full: the mode the replaced file had, whoever owns it.
            std::_Exit (error == 0 && (info.st_mode & 07777) != 0604 ? 103 : 0);
        };

        EXPECT_EXIT (settle(), testing::ExitedWithCode (0), "") << (c.error == 0 ? "best effort" : "required");
    }
}

TEST_F (FileReplacementTest, LinksAreFollowedToWhereTheyEndWhetherThatExistsOrNot)
{
    std::filesystem::create_directory (folder + "/dotfiles");
    std::filesystem::create_directory_symlink ("dotfiles", folder + "/linked");
    std::filesystem::create_symlink ("dotfiles/real", folder + "/relative");
    std::filesystem::create_symlink (folder + "/relative", folder + "/absolute");
    std::filesystem::create_symlink ("../dotfiles/real", folder + "/dotfiles/up");
    std::filesystem::create_symlink ("loop-b", folder + "/loop-a");
    std::filesystem::create_symlink ("loop-a", folder + "/loop-b");

    const struct
    {
        const char* name;
        std::string expected;
    } cases[] = {
        { "plain", folder + "/plain" },
        { "relative", folder + "/dotfiles/real" },
        { "absolute", folder + "/dotfiles/real" },
        { "dotfiles/up", folder + "/dotfiles/../dotfiles/real" },
        { "linked/up", folder + "/linked/../dotfiles/real" },
        { "loop-a", folder + "/loop-a" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zr7::files::followLinks (folder + "/" + c.name), c.expected) << c.name;
}
} // namespace
