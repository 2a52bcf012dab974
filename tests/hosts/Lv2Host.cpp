/*
 * Loads an LV2 plug-in's library with dlopen, using the binary name read from the bundle's
 * manifest, and instantiates the first descriptor it exports. The instance gets a URID map, a
 * bounded-block-length feature and an options feature. State goes through the plug-in's state
 * interface as a single string: save keeps the stored value, and restore answers every key with
 * the given text. Each run forges an atom sequence on the control port, resets the notify port,
 * connects all nine ports and activates on the first call. It returns the left output followed by
 * the right.
 */
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <dlfcn.h>

#include <fstream>
#include <stdexcept>
#include <utility>

namespace tolvane::hosts::lv2
{
namespace
{
constexpr auto kPortable = static_cast<uint32_t> (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

// The library the bundle's manifest names (lv2:binary <...>).
std::string binaryName (const std::string& bundle)
{
    std::ifstream manifest (bundle + "/manifest.ttl");
    const std::string key = "lv2:binary <";

    // The first line holding the key wins. A missing manifest leaves the stream failed, so the
    // loop ends at once and the throw below is reached.
    for (std::string line; std::getline (manifest, line);)
    {
        if (const auto start = line.find (key); start != std::string::npos)
        {
            const auto from = start + key.size();
            // If the line has no closing '>', find returns npos, the count wraps to a huge value,
            // and substr takes the rest of the line.
            return line.substr (from, line.find ('>', from) - from);
        }
    }

    throw std::runtime_error ("the LV2 bundle's manifest names no binary");
}
} // namespace

LV2_URID UridMap::map (const char* uri)
{
    // emplace inserts only when the URI is new, so the candidate size()+1 is kept only then. The
    // first URI gets 1, the second 2, and mapping the first again returns 1 without growing the
    // map. This keeps 0 free for "no URID".
    const auto found = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
    return found.first->second;
}

//==============================================================================
Lv2Instance::Lv2Instance (const std::string& bundle, std::string pluginUri)
    : uri (std::move (pluginUri))
{
    // Left loaded: the framework inside keeps threads and singletons for the process's life.
    void* library = dlopen ((bundle + "/" + binaryName (bundle)).c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error (std::string ("cannot load the LV2 bundle: ") + dlerror());

    const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
    // Index 0 asks the library for its first plug-in; a library without the entry point counts as
    // describing none.
    descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        throw std::runtime_error ("the LV2 bundle describes no plug-in");

    // Mapping here puts these URIDs in the map before instantiate, and the option points at
    // maxBlock, so that field must outlive the instance.
    options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), static_cast<uint32_t> (sizeof (maxBlock)),
        urids.map (LV2_ATOM__Int), &maxBlock };
    // The all-zero option ends the options array the feature hands over.
    options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    // The sample rate is fixed at 48000. The bundle path needs its trailing slash, and features
    // ends in nullptr.
    handle = descriptor->instantiate (descriptor, 48000.0, (bundle + "/").c_str(), features);
    state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));

    if (handle == nullptr || state == nullptr)
        throw std::runtime_error ("the LV2 plug-in did not instantiate with its state interface");
}

Lv2Instance::~Lv2Instance()
{
    // deactivate is paired only with an activate that run actually made.
    if (active)
        descriptor->deactivate (handle);

    descriptor->cleanup (handle);
}

std::string Lv2Instance::save()
{
    std::string saved;
    // Captureless, so it converts to the C callback. Key and type are ignored, and each call
    // overwrites the string, so only the last value stored survives.
    const auto store = [] (LV2_State_Handle into, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
    {
        static_cast<std::string*> (into)->assign (static_cast<const char*> (value), size);
        return LV2_STATE_SUCCESS;
    };
    state->save (handle, store, &saved, kPortable, features);
    return saved;
}

void Lv2Instance::restore (const std::string& text)
{
    // The captureless retrieve reaches both the text and the atom:String URID through the one
    // handle pointer.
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

std::vector<float> Lv2Instance::run (std::vector<float> left, std::vector<float> right, const char* parameter, float value)
{
    // The frame count comes from the left channel alone; right must be at least as long.
    const auto frames = static_cast<uint32_t> (left.size());
    std::vector<float> outLeft (frames), outRight (frames);
    prepareControl (parameter, value);
    prepareNotify();

    // Ports: the stereo input and output, the atom input and output, then latency,
    // freewheeling and enabled.
    float* audio[] { left.data(), right.data(), outLeft.data(), outRight.data() };
    for (uint32_t port = 0; port < 4; ++port)
        descriptor->connect_port (handle, port, audio[port]);
    descriptor->connect_port (handle, 4, control.data());
    descriptor->connect_port (handle, 5, notify.data());
    descriptor->connect_port (handle, 6, &latency);
    descriptor->connect_port (handle, 7, &freeWheeling);
    descriptor->connect_port (handle, 8, &enabled);

    // Activation happens once, after the ports are connected, and stays set for the destructor.
    if (! active)
    {
        descriptor->activate (handle);
        active = true;
    }

    descriptor->run (handle, frames);
    // For 512 frames, 1024 samples are returned: indices 0–511 are left and 512–1023 are right.
    outLeft.insert (outLeft.end(), outRight.begin(), outRight.end());
    return outLeft;
}

void Lv2Instance::prepareControl (const char* parameter, float value)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.feature);
    // The buffers are uint64_t so that forged atoms keep their 8-byte alignment. Capacity is 2048
    // * 8 = 16384 bytes.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.data()), control.size() * sizeof (control[0]));

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    if (parameter != nullptr)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        // The property URI is the plug-in URI, a colon, and the parameter identifier. The URIDs
        // for Set, property and value come from the same map the plug-in got.
        lv2_atom_forge_urid (&forge, urids.map ((uri + ":" + parameter).c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    // Popping the sequence frame fixes its size. With no parameter, the plug-in reads an empty
    // sequence.
    lv2_atom_forge_pop (&forge, &sequence);
}

// An output sequence port holds, before each run, an empty chunk as large as its buffer.
void Lv2Instance::prepareNotify()
{
    auto* atom = reinterpret_cast<LV2_Atom*> (notify.data());
    // 16384 bytes minus the 8-byte atom header leaves 16376, the space the plug-in may write into.
    atom->size = static_cast<uint32_t> (notify.size() * sizeof (notify[0]) - sizeof (LV2_Atom));
    atom->type = urids.map (LV2_ATOM__Chunk);
}
} // namespace tolvane::hosts::lv2
