#pragma once

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant", "-Wcast-align", "-Wsign-conversion", "-Wparentheses")
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdint>
#include <vector>

/** What an LV2 host hands the plug-in at instantiation, put into the one form the
    framework's LV2 client reads. */
namespace zr7::lv2
{
/** The host's feature of that URI, or nothing. */
const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri);

/** The host's options and features as the framework reads them: the block lengths as 4-byte
    Ints, a longest block always named, a bounded block length always promised. */
class NormalisedFeatures
{
public:
    NormalisedFeatures (const LV2_Feature* const* hostFeatures, LV2_URID_Map& map);

    NormalisedFeatures (const NormalisedFeatures&) = delete;
    NormalisedFeatures& operator= (const NormalisedFeatures&) = delete;

    const LV2_Feature* const* get() const noexcept { return features.data(); }

    /** The longest block the framework is told to expect. */
    int32_t maximumBlockLength() const noexcept { return blockLengths[1]; }

private:
    int32_t blockLengths[3] {};
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
};
} // namespace zr7::lv2
