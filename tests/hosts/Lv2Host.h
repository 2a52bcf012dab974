#pragma once

// A small LV2 host of the tests' own (dlopen and the LV2 headers, no framework) that drives
// the built bundle as a buggy or hostile host would: it hands the plug-in's state interface
// whatever saved text it is given, and sends patch:Set messages with any value.

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvane::hosts::lv2
{
// Every URI gets the next number, for the life of the map.
class UridMap
{
public:
    LV2_URID map (const char* uri);

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri)
        { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
};

// One instance of the bundle's plug-in (its first), made with what the framework's wrapper
// requires: a URID map, bounded block lengths and the largest block (512) as an option.
class Lv2Instance
{
public:
    Lv2Instance (const std::string& bundle, std::string pluginUri);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // The text the plug-in stores for its state.
    std::string save();

    // A session that holds `text` for every key the plug-in asks for: the wrapper first asks
    // for a program (taken only as an atom:Int), then for its StateString.
    void restore (const std::string& text);

    // One stereo block through the audio ports, with a patch:Set of `parameter` (its
    // identifier) to `value` at its first frame when one is given. The left output, then
    // the right.
    std::vector<float> run (std::vector<float> left, std::vector<float> right, const char* parameter = nullptr, float value = 0.0f);

private:
    void prepareControl (const char* parameter, float value);
    void prepareNotify();

    std::string uri;
    std::vector<uint64_t> control = std::vector<uint64_t> (2048), notify = std::vector<uint64_t> (2048);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    bool active = false;

    UridMap urids;
    int32_t maxBlock = 512;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature* features[4] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
};
} // namespace tolvane::hosts::lv2
