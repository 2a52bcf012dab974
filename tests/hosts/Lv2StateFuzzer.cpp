// Feeds arbitrary text to the built LV2 plug-in as the StateString of a saved session,
// through its state interface, as a host reopening a damaged or hostile session would: the
// framework's size-prefixed base64, decoded by the patched wrapper, then the plug-in's own
// reader. Whatever the text, the restore must not crash, hang, throw or trip a sanitizer
// inside the bundle, and whatever the plug-in holds afterwards must save and restore as
// itself (a restore that left half a state would not).

#include "Lv2Host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using tolvane::hosts::lv2::Lv2Instance;

namespace
{
Lv2Instance& sharedInstance()
{
    static Lv2Instance instance (TOLVANE_LV2_BUNDLE, TOLVANE_LV2_URI);
    return instance;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "LV2 state restore fault: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instance = sharedInstance();
    instance.restore (std::string (data, data + size));

    const auto held = instance.save();
    check (! held.empty(), "the plug-in saved nothing after a restore");
    instance.restore (held);
    check (instance.save() == held, "what the plug-in held after a restore does not restore as itself");
    return 0;
}
