#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zr7test::lv2
{
/** Runs `body` in a child process, so that a test that crashes or hangs the plug-in fails
    alone, with a message of its own: the GoogleTest failures the child records, and any
    exception it lets out, become the calling test's; a child still running after `limit`
    is ended by SIGALRM and fails the test. Call from a test body only. */
void inAProcessOfItsOwn (std::chrono::seconds limit, const std::function<void()>& body);

/** From inside such a child: records `message` as a failure and ends the child at once,
    for a test that has left a thread it cannot join. */
[[noreturn]] void failAndEndThisProcess (const std::string& message);
} // namespace zr7test::lv2
