#pragma once

// A plug-in's library opened by the tests' own hosts as the system's hosts open it: with
// dlopen on Linux, with LoadLibraryW on Windows. The only place where the hosts meet the
// system's loader, so that the same hosts check the bundles built for either system.

#include <string>

namespace tolvane::hosts
{
class SharedLibrary
{
public:
    // Opens the library at the path (UTF-8), or throws a std::runtime_error with the loader's
    // reason.
    explicit SharedLibrary (const std::string& path);
    ~SharedLibrary();

    SharedLibrary (const SharedLibrary&) = delete;
    SharedLibrary& operator= (const SharedLibrary&) = delete;

    // The exported function or object of that name, or nullptr.
    void* symbol (const char* name) const;

    template <typename Function>
    Function function (const char* name) const
    {
        return reinterpret_cast<Function> (symbol (name));
    }

    // What the system's loader gave: the handle that a Linux VST3's ModuleEntry is handed.
    void* nativeHandle() const noexcept { return handle; }

private:
    void* handle = nullptr;
};
} // namespace tolvane::hosts
