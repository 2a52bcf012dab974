// The built LV2 bundle driven by a host of the test's own (dlopen and the LV2 headers, no
// framework), as a buggy or hostile host would: a session whose saved StateString is damaged
// (the framework's wrapper decodes it with its size-prefixed base64, which allocated whatever
// size the text declared: std::bad_alloc escaped the restore call and the host aborted), and
// patch:Set messages whose values are not finite numbers.

#include "Parameters.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr auto kPortable = static_cast<uint32_t> (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto found = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return found.first->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri)
        { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
};

// The library the bundle's manifest names (lv2:binary <...>).
std::string binaryName (const std::string& bundle)
{
    std::ifstream manifest (bundle + "/manifest.ttl");
    const std::string key = "lv2:binary <";

    for (std::string line; std::getline (manifest, line);)
    {
        if (const auto start = line.find (key); start != std::string::npos)
        {
            const auto from = start + key.size();
            return line.substr (from, line.find ('>', from) - from);
        }
    }

    throw std::runtime_error ("the LV2 bundle's manifest names no binary");
}

// One instance of the bundle's plug-in, made with what the framework's wrapper requires
// (a URID map, bounded block lengths and the largest block as an option).
class Lv2Instance
{
public:
    Lv2Instance()
    {
        const std::string bundle = TOLVANE_LV2_BUNDLE;
        void* library = dlopen ((bundle + "/" + binaryName (bundle)).c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            throw std::runtime_error (std::string ("cannot load the LV2 bundle: ") + dlerror());

        const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;

        if (descriptor == nullptr)
            throw std::runtime_error ("the LV2 bundle describes no plug-in");

        maxBlock = 512;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), static_cast<uint32_t> (sizeof (maxBlock)),
            urids.map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        handle = descriptor->instantiate (descriptor, 48000.0, (bundle + "/").c_str(), features);
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));

        if (handle == nullptr || state == nullptr)
            throw std::runtime_error ("the LV2 plug-in did not instantiate with its state interface");
    }

    ~Lv2Instance()
    {
        if (active)
            descriptor->deactivate (handle);

        descriptor->cleanup (handle);
    }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // The text the plug-in stores for its state.
    std::string save()
    {
        std::string saved;
        const auto store = [] (LV2_State_Handle into, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            static_cast<std::string*> (into)->assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        state->save (handle, store, &saved, kPortable, features);
        return saved;
    }

    // A session's value for every key the plug-in asks for: the wrapper first asks for a
    // program (taken only as an atom:Int), then for its StateString.
    void restore (const std::string& text)
    {
        struct Session
        {
            const std::string& text;
            LV2_URID stringType;
        } session { text, urids.map (LV2_ATOM__String) };

        const auto retrieve = [] (LV2_State_Handle from, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& s = *static_cast<const Session*> (from);
            *size = s.text.size() + 1;
            *type = s.stringType;
            *flags = kPortable;
            return s.text.c_str();
        };
        state->restore (handle, retrieve, &session, 0, features);
    }

    // One stereo block through the audio ports, with a patch:Set of `parameter` (its
    // identifier) to `value` at its first frame when one is given.
    std::vector<float> run (std::vector<float> left, std::vector<float> right, const char* parameter = nullptr, float value = 0.0f)
    {
        const auto frames = static_cast<uint32_t> (left.size());
        std::vector<float> outLeft (frames), outRight (frames);
        prepareControl (parameter, value);
        prepareNotify();

        float* audio[] { left.data(), right.data(), outLeft.data(), outRight.data() };
        for (uint32_t port = 0; port < 4; ++port)
            descriptor->connect_port (handle, port, audio[port]);
        descriptor->connect_port (handle, 4, control.data());
        descriptor->connect_port (handle, 5, notify.data());
        descriptor->connect_port (handle, 6, &latency);
        descriptor->connect_port (handle, 7, &freeWheeling);
        descriptor->connect_port (handle, 8, &enabled);

        if (! active)
        {
            descriptor->activate (handle);
            active = true;
        }

        descriptor->run (handle, frames);
        outLeft.insert (outLeft.end(), outRight.begin(), outRight.end());
        return outLeft;
    }

private:
    void prepareControl (const char* parameter, float value)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.data()), control.size() * sizeof (control[0]));

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (parameter != nullptr)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map ((std::string (TOLVANE_LV2_URI) + ":" + parameter).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    // An output sequence port holds, before each run, an empty chunk as large as its buffer.
    void prepareNotify()
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (notify.data());
        atom->size = static_cast<uint32_t> (notify.size() * sizeof (notify[0]) - sizeof (LV2_Atom));
        atom->type = urids.map (LV2_ATOM__Chunk);
    }

    std::vector<uint64_t> control = std::vector<uint64_t> (2048), notify = std::vector<uint64_t> (2048);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    bool active = false;

    UridMap urids;
    int32_t maxBlock = 0;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature* features[4] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
};

struct DamagedState
{
    const char* name;
    const char* text;
};

void PrintTo (const DamagedState& d, std::ostream* os) { *os << d.name; }

const DamagedState kDamagedStates[] = {
    { "NegativeSize", "-1.A" },
    { "NegativeSizeWithData", "-1.AAAA" },
    { "SizePastAnInt", "4294967295.A" },
};

class Lv2DamagedState : public testing::TestWithParam<DamagedState>
{
};

TEST_P (Lv2DamagedState, IsRefusedWithoutThrowingAndChangesNothing)
{
    Lv2Instance instance;
    const auto before = instance.save();
    ASSERT_FALSE (before.empty());

    EXPECT_NO_THROW (instance.restore (GetParam().text));
    EXPECT_EQ (instance.save(), before);
}

INSTANTIATE_TEST_SUITE_P (StateString, Lv2DamagedState, testing::ValuesIn (kDamagedStates),
    [] (const testing::TestParamInfo<DamagedState>& test)
    { return std::string (test.param.name); });

//==============================================================================
// patch:Set messages whose values are NaN or infinite, for every parameter, change nothing:
// a second instance that never hears them plays and saves the same, to the bit.
std::vector<float> noise (size_t length, uint32_t state)
{
    std::vector<float> samples (length);

    for (auto& x : samples)
    {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

    return samples;
}

TEST (Lv2NonFiniteValues, AreIgnoredByEveryParameter)
{
    Lv2Instance hostile, honest;
    uint32_t noiseStart = 1;

    for (const auto& info : tolvane::kParameters)
    {
        const auto identifier = std::string (info.identifier);

        for (const auto value : { std::nanf (""), -std::nanf (""), INFINITY, -INFINITY })
        {
            SCOPED_TRACE (identifier + " = " + std::to_string (value));
            const auto left = noise (512, noiseStart), right = noise (512, noiseStart + 1);
            noiseStart += 2;

            const auto played = hostile.run (left, right, identifier.c_str(), value);
            EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_EQ (played, honest.run (left, right));
        }
    }

    EXPECT_EQ (hostile.save(), honest.save()) << "a save writes the last finite values";
}
} // namespace
