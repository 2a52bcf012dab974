// The built LV2 bundle's state interface driven by a host of the test's own (dlopen and the
// LV2 headers, no framework): a session whose saved StateString is damaged. The framework's
// wrapper decodes it with its size-prefixed base64, which allocated whatever size the text
// declared (patches/juce/base64-declared-size-unchecked.patch): std::bad_alloc escaped the
// restore call and the host aborted.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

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

    ~Lv2Instance() { descriptor->cleanup (handle); }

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

private:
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
} // namespace
