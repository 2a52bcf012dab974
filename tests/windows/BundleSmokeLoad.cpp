// Loads a built Windows bundle as a host does, with LoadLibrary and the format's entry points
// alone (no framework), and checks that it answers with the plug-in's name:
//   tolvane-bundle-smoke-load vst3 <Tolvane.vst3's DLL> <name>
//     InitDll, GetPluginFactory, an audio effect class of that name, ExitDll
//   tolvane-bundle-smoke-load clap <Tolvane.clap> <name>
//     clap_entry's init, its plug-in factory, a plug-in of that name created and initialised
// Run under wine64 by the tests; exits non-zero with a line saying what went wrong.

#include <clap/clap.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// The module, loaded for the lifetime of the check.
class LoadedModule
{
public:
    explicit LoadedModule (const std::string& path)
        : module (LoadLibraryA (path.c_str()))
    {
        if (module == nullptr)
            throw std::runtime_error ("LoadLibrary failed (error " + std::to_string (GetLastError()) + ")");
    }

    ~LoadedModule() { FreeLibrary (module); }

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    template <typename Pointer>
    Pointer entry (const char* name) const
    {
        auto* address = GetProcAddress (module, name);
        if (address == nullptr)
            throw std::runtime_error (std::string ("no exported ") + name);
        return reinterpret_cast<Pointer> (reinterpret_cast<void*> (address));
    }

private:
    HMODULE module;
};

std::string fixedText (const char* text, size_t size)
{
    return std::string (text, strnlen (text, size));
}

void checkVst3 (const std::string& path, const std::string& expectedName)
{
    using ModuleCall = bool (*)();
    using FactoryCall = Steinberg::IPluginFactory* (PLUGIN_API*) ();

    LoadedModule module (path);
    // Windows hosts call InitDll before anything else, and ExitDll last.
    if (! module.entry<ModuleCall> ("InitDll")())
        throw std::runtime_error ("InitDll failed");

    auto* factory = module.entry<FactoryCall> ("GetPluginFactory")();
    if (factory == nullptr)
        throw std::runtime_error ("GetPluginFactory gave no factory");

    bool found = false;
    for (Steinberg::int32 index = 0; index < factory->countClasses(); ++index)
    {
        Steinberg::PClassInfo info {};
        if (factory->getClassInfo (index, &info) != Steinberg::kResultOk)
            throw std::runtime_error ("getClassInfo failed for class " + std::to_string (index));

        const auto category = fixedText (info.category, sizeof (info.category));
        const auto name = fixedText (info.name, sizeof (info.name));
        std::printf ("VST3 class %d: %s, %s\n", static_cast<int> (index), category.c_str(), name.c_str());
        found = found || (category == kVstAudioEffectClass && name == expectedName);
    }
    factory->release();

    if (! module.entry<ModuleCall> ("ExitDll")())
        throw std::runtime_error ("ExitDll failed");
    if (! found)
        throw std::runtime_error ("no audio effect class named " + expectedName);
}

// A host that offers the plug-in nothing beyond the calls every host must answer.
const void* noExtension (const clap_host*, const char*) { return nullptr; }
void ignoreRequest (const clap_host*) {}

const clap_host smokeHost { CLAP_VERSION_INIT, nullptr, "tolvane-bundle-smoke-load", "Tolvane tests", "", "1",
                            noExtension, ignoreRequest, ignoreRequest, ignoreRequest };

void checkClap (const std::string& path, const std::string& expectedName)
{
    LoadedModule module (path);
    const auto* entry = module.entry<const clap_plugin_entry*> ("clap_entry");
    if (! entry->init (path.c_str()))
        throw std::runtime_error ("clap_entry's init failed");

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count (factory) != 1)
        throw std::runtime_error ("no plug-in factory with one plug-in");

    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    std::printf ("CLAP plug-in: %s, %s\n", descriptor->id, descriptor->name);
    if (expectedName != descriptor->name)
        throw std::runtime_error ("the plug-in is not named " + expectedName);

    const auto* plugin = factory->create_plugin (factory, &smokeHost, descriptor->id);
    if (plugin == nullptr || ! plugin->init (plugin))
        throw std::runtime_error ("the plug-in was not created and initialised");
    plugin->destroy (plugin);
    entry->deinit();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s vst3|clap <bundle library> <expected name>\n", argv[0]);
        return 2;
    }

    const std::string format = argv[1];
    try
    {
        if (format == "vst3")
            checkVst3 (argv[2], argv[3]);
        else if (format == "clap")
            checkClap (argv[2], argv[3]);
        else
            throw std::runtime_error ("unknown format " + format);
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "%s %s: %s\n", format.c_str(), argv[2], failure.what());
        return 1;
    }
    std::printf ("%s %s: loaded, named %s\n", format.c_str(), argv[2], argv[3]);
    return 0;
}
