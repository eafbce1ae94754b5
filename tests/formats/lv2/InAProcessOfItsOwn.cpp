/*
 * Runs a test body in a forked child and carries the GoogleTest failures the child records back to
 * the parent through a pipe, where they become the calling test's. The child drops its default
 * result printer, arms an alarm for the limit, runs the body, sends only the parts added after the
 * fork, and leaves through _exit. The parent reads the pipe to end of file, reaps the child,
 * replays each failure at its file and line, and adds its own failure when the child died of a
 * signal or exited nonzero.
 */
#include "InAProcessOfItsOwn.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace zr7test::lv2
{
namespace
{
// In the child: where its failures go, and how many parts the test had before it started.
int failuresOut = -1;
int partsBefore = 0;

/** Each failure as "file\nline\nmessage", NUL after each. */
[[noreturn]] void sendFailuresAndEnd()
{
    const auto& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    std::string text;

    // The child inherits the parent's earlier parts; starting at partsBefore keeps those from
    // being sent back and recorded twice.
    for (auto i = partsBefore; i < result.total_part_count(); ++i)
    {
        const auto& part = result.GetTestPartResult (i);

        // A missing file name goes out as empty text, which the parent replays as a failure
        // without a location.
        if (part.failed())
            text += std::string (part.file_name() != nullptr ? part.file_name() : "") + "\n" + std::to_string (part.line_number()) + "\n"
                    + part.message() + '\0';
    }

    for (size_t sent = 0; sent < text.size();)
    {
        const auto written = ::write (failuresOut, text.data() + sent, text.size() - sent);

        // A failed or empty write stops sending; the child still exits.
        if (written <= 0)
            break;

        sent += (size_t) written;
    }

    std::cout.flush();
    std::fflush (nullptr);
    // _exit runs no atexit handlers or static destructors copied from the parent, and flushes no
    // streams, hence the flushes above.
    _exit (0);
}
} // namespace

void failAndEndThisProcess (const std::string& message)
{
    ADD_FAILURE() << message;
    sendFailuresAndEnd();
}

void inAProcessOfItsOwn (std::chrono::seconds limit, const std::function<void()>& body)
{
    int failures[2];
    ASSERT_EQ (pipe (failures), 0) << "cannot make a pipe for the test's process";
    std::cout.flush();
    // Flushing before fork keeps buffered output from being written once by each process.
    std::fflush (nullptr);
    const auto before = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    const auto child = fork();
    ASSERT_GE (child, 0) << "cannot start a process for the test";

    if (child == 0)
    {
        close (failures[0]);
        failuresOut = failures[1];
        partsBefore = before;

        // The failures are the parent's to print, once.
        auto& listeners = testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release (listeners.default_result_printer());
        // A limit of zero arms no alarm.
        alarm ((unsigned) limit.count()); // a test that hangs ends with SIGALRM

        try
        {
            body();
        }
        catch (const std::exception& failure)
        {
            ADD_FAILURE() << failure.what();
        }

        sendFailuresAndEnd();
    }

    // Without closing its own write end, the parent's read would never see end of file.
    close (failures[1]);
    std::string received;
    char buffer[4096];

    for (ssize_t got; (got = read (failures[0], buffer, sizeof (buffer))) != 0;)
    {
        if (got > 0)
            received.append (buffer, (size_t) got);
        else if (errno != EINTR)
            break;
    }

    close (failures[0]);
    auto status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child) << "lost the test's process";

    // Text after the last NUL is not a whole record and is dropped.
    for (size_t start = 0, end; (end = received.find ('\0', start)) != std::string::npos; start = end + 1)
    {
        std::istringstream failure (received.substr (start, end - start));
        std::string file, line, message;
        std::getline (failure, file);
        std::getline (failure, line);
        // The message is read up to the NUL, so its own newlines survive.
        std::getline (failure, message, '\0');
        if (file.empty())
            ADD_FAILURE() << message;
        else
            ADD_FAILURE_AT (file.c_str(), std::stoi (line)) << message;
    }

    if (WIFSIGNALED (status))
        ADD_FAILURE() << (WTERMSIG (status) == SIGALRM ? "still running after " + std::to_string (limit.count()) + " s"
                                                       : "the host died of signal " + std::to_string (WTERMSIG (status)));
    else if (WEXITSTATUS (status) != 0)
        ADD_FAILURE() << "the test's process exited with status " << WEXITSTATUS (status);
}
} // namespace zr7test::lv2
