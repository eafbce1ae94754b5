#pragma once

/** The parameters' IDs. Hosts store automation and projects under them (and the VST3 wrapper
    hashes them into its parameter IDs), so they never change. */
namespace zr7::ids
{
constexpr const char* time = "time";
constexpr const char* feedback = "feedback";
constexpr const char* level = "level";
constexpr const char* bypass = "bypass";
} // namespace zr7::ids
