/*
 * Takes the features and options an LV2 host passes in and rebuilds them into the one list the
 * framework's LV2 client reads. findFeature walks a null-terminated feature array and compares
 * URIs. NormalisedFeatures copies every host option except the three block-length ones. It
 * re-reads those from any numeric atom form, stores them as clamped 4-byte Ints and fills in a
 * longest length when the host gave none. It then rebuilds the feature list with its own options
 * and bounded-block-length features in place of the host's, so the pointers it hands out point
 * into its own members.
 */
#include "Lv2HostFeatures.h"

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant", "-Wcast-align", "-Wsign-conversion", "-Wparentheses")
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

namespace zr7::lv2
{
namespace
{
// The block length the framework prepares for when a host names none (or none it can use),
// and the longest it is prepared for: blocks longer than announced are still played.
constexpr int32_t defaultBlockLength = 8192;
// 1 << 20 is 1048576. It is held as a double so the parsed value can be clamped before the cast to
// int32_t.
constexpr double longestBlockLength = 1 << 20;

/** A numeric option in any of the forms the atom types allow: Int and Long of four or eight
    bytes, Float and Double of either size. */
std::optional<double> numericOption (const LV2_Options_Option& option, LV2_URID_Map& map)
{
    if (option.value == nullptr)
        return {};

    // Maps the URI on each check and compares the resulting URID against the option's type.
    const auto isA = [&] (const char* uri) { return option.type == map.map (map.handle, uri); };
    const auto isInteger = isA (LV2_ATOM__Int) || isA (LV2_ATOM__Long);
    const auto isReal = isA (LV2_ATOM__Float) || isA (LV2_ATOM__Double);

    if (isInteger && option.size == sizeof (int32_t))
        return (double) juce::readUnaligned<int32_t> (option.value);

    if (isInteger && option.size == sizeof (int64_t))
        return (double) juce::readUnaligned<int64_t> (option.value);

    if (isReal && option.size == sizeof (float))
        return (double) juce::readUnaligned<float> (option.value);

    if (isReal && option.size == sizeof (double))
        return juce::readUnaligned<double> (option.value);

    return {};
}
} // namespace

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

    return nullptr;
}

NormalisedFeatures::NormalisedFeatures (const LV2_Feature* const* hostFeatures, LV2_URID_Map& map)
{
    const auto urid = [&] (const char* uri) { return map.map (map.handle, uri); };
    const LV2_URID blockLengthKeys[] { urid (LV2_BUF_SIZE__minBlockLength),
                                       urid (LV2_BUF_SIZE__maxBlockLength),
                                       urid (LV2_BUF_SIZE__nominalBlockLength) };
    std::optional<int32_t> lengths[3];

    if (const auto* feature = findFeature (hostFeatures, LV2_OPTIONS__options); feature != nullptr && feature->data != nullptr)
    {
        // The host's array ends at a zero key. This loop also stops at the first entry with a null
        // value.
        for (auto* option = static_cast<const LV2_Options_Option*> (feature->data); option->key != 0 && option->value != nullptr; ++option)
        {
            const auto* const key = std::find (std::begin (blockLengthKeys), std::end (blockLengthKeys), option->key);

            if (key == std::end (blockLengthKeys))
            {
                options.push_back (*option);
                continue;
            }

            const auto value = numericOption (*option, map);

            // Drops NaN, infinity and anything under 1. For example, 512.7 becomes 512 and 3e9
            // clamps to 1048576. If a key repeats, the later entry wins.
            if (value.has_value() && std::isfinite (*value) && *value >= 1.0)
                lengths[key - std::begin (blockLengthKeys)] = (int32_t) std::floor (juce::jmin (*value, longestBlockLength));
        }
    }

    // A host that names only the usual block length may still send longer ones.
    if (! lengths[1].has_value())
        lengths[1] = juce::jmax (defaultBlockLength, lengths[2].value_or (0));

    // lengths[1] is always set here. A nominal of 16384 with no maximum gives 16384, and no
    // lengths at all gives 8192.
    for (size_t i = 0; i < std::size (lengths); ++i)
    {
        if (! lengths[i].has_value())
            continue;

        // The value is kept in a member array so the option's value pointer stays valid for the
        // object's lifetime.
        blockLengths[i] = *lengths[i];
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, blockLengthKeys[i], sizeof (int32_t), urid (LV2_ATOM__Int), &blockLengths[i] });
    }

    // A zero key ends the options list.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    // data() is taken only after the last push_back, since any later growth could reallocate and
    // leave the feature pointing at freed storage.
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    // The host's own options and bounded features are skipped so that only ours are seen. All
    // other features keep their order.
    if (hostFeatures != nullptr)
        for (auto feature = hostFeatures; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) != 0
                && std::strcmp ((*feature)->URI, LV2_BUF_SIZE__boundedBlockLength) != 0)
                features.push_back (*feature);

    features.push_back (&optionsFeature);
    features.push_back (&boundedFeature);
    // The null entry ends the feature list, which is the terminator findFeature and LV2 readers
    // stop at.
    features.push_back (nullptr);
}
} // namespace zr7::lv2
