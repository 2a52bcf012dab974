// Feeds arbitrary bytes to the built VST3's component as a whole saved block, through the
// SDK's interfaces as a host reopening a damaged or hostile project would: the plug-in's own
// state and the framework's private-data trailer after it, both read by the patched wrapper.
// Whatever the bytes, the restore must not crash, hang or trip a sanitizer inside the bundle,
// and a block the component refuses must leave its state as it was.

#include "Vst3InterfaceHost.h"

#include <public.sdk/source/common/memorystream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvane::vst3host;

namespace
{
Instance& sharedInstance()
{
    static const Module module (TOLVANE_VST3_LIBRARY);
    static Instance instance (module, 48000.0, 512);
    return instance;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "VST3 state restore fault: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instance = sharedInstance();
    const auto before = instance.saveState();

    std::vector<char> block (data, data + size);
    Steinberg::MemoryStream stream (block.data(), static_cast<Steinberg::TSize> (block.size()));
    const auto answer = instance.setComponentState (stream);

    if (answer != Steinberg::kResultOk)
        check (instance.saveState() == before, "a refused block changed the plug-in's state");
    return 0;
}
