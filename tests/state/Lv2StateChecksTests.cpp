/*
 * Checks zr7::isAcceptableLv2StateText, which judges text a host returns as LV2 state before the
 * framework decodes it. The processor's own saved state is taken with or without a trailing zero.
 * Bad counts, wrong character counts, stray characters, a missing dot, empty text, or a blob the
 * state guards refuse are not. Inputs kept by the fuzzer are then replayed through a round-trip
 * check.
 */
#include "KeptInputs.h"
#include "lv2/Lv2StateChecks.h"
#include "Lv2StateRoundTrip.h"
#include "StateBlobs.h"
#include "TestDataPaths.h"

#include <gtest/gtest.h>

using namespace zr7test;

namespace
{
bool accepted (const std::string& text)
{
    return zr7::isAcceptableLv2StateText (text.data(), text.size());
}

std::string asFrameworkText (const juce::MemoryBlock& blob)
{
    return blob.toBase64Encoding().toStdString();
}
} // namespace

TEST (Lv2StateChecks, TakeOurOwnStateAndRefuseWhatTheFrameworkWouldMisread)
{
    Zr7Processor processor;
    // The state is in the framework's form: a byte count, a dot, then the base64 characters.
    const auto ours = asFrameworkText (save (processor));
    const auto dot = ours.find ('.');
    const auto characters = ours.substr (dot);
    // characters keeps the dot, so a new count can be put in front of it.
    const auto declared = std::stoul (ours.substr (0, dot));

    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } rows[] = {
        { "our state, with the terminator a host stores", ours + std::string (1, '\0'), true },
        { "our state, without it", ours, true },
        { "a negative length", "-1" + characters, false },
        { "a length the decoder would allocate 4 GB for", "4000000000" + characters, false },
        { "a twenty-digit length", "18446744073709551617" + characters, false },
        { "a length with a sign", "+" + ours, false },
        { "a length one more than the characters carry", std::to_string (declared + 1) + characters, false },
        { "a length one less", std::to_string (declared - 1) + characters, false },
        { "a character past the last", ours + "A", false },
        { "a character outside the alphabet", ours.substr (0, ours.size() - 1) + "/", false },
        { "a blob the state guards refuse (a DTD)",
          asFrameworkText (blob ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"x\">]><PARAMS>"
                                 + child (zr7::ids::time, "0.5") + "</PARAMS>")),
          false },
        { "no dot", ours.substr (0, dot), false },
        { "nothing", "", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (accepted (row.text), row.taken) << row.name;
}

TEST (Lv2StateChecks, EveryInputTheFuzzerKeptRestoresSafely)
{
    replayKeptInputs (ZR7_LV2_STATE_CORPUS_DIR, 7, lv2StateRoundTripFault);
}
