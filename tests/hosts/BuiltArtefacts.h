#pragma once

#include <cstdlib>

namespace tolvane::hosts
{
// The bundle or program under test: the one this build made, whose path CMake compiled in, or,
// where a tree built against a second framework release runs these tests against its own
// bundles, the one its test names in the environment variable of the same name.
inline const char* builtArtefact (const char* variable, const char* builtHere)
{
    const char* elsewhere = std::getenv (variable);
    return elsewhere != nullptr && *elsewhere != '\0' ? elsewhere : builtHere;
}
} // namespace tolvane::hosts

// TOLVANE_ARTEFACT (TOLVANE_VST3_BUNDLE): the compiled-in path, unless the environment names
// another under that name.
#define TOLVANE_ARTEFACT(name) ::tolvane::hosts::builtArtefact (#name, name)
