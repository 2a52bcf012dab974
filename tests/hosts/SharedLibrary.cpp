/*
 * Puts the system's loader behind one class. On Windows the UTF-8 path is widened and its slashes
 * turned to backslashes before LoadLibraryW; elsewhere dlopen resolves every symbol at load time
 * and keeps them local to the library. A failed load throws with the loader's own reason, the
 * destructor unloads the library, and symbol looks names up in the opened handle.
 */
#include "SharedLibrary.h"

#include <stdexcept>

#if defined(_WIN32)
    #include <windows.h>
#else
    #include <dlfcn.h>
#endif

namespace tolvane::hosts
{
#if defined(_WIN32)
namespace
{
// Windows' loader takes UTF-16, and backslashes where a path is searched for.
std::wstring windowsPathOf (const std::string& path)
{
    // The first call, with no buffer, returns the number of UTF-16 units needed, and the second
    // fills a string of exactly that size. The size passed is the byte count, not a terminated
    // string, so no terminator is counted; the wstring adds its own.
    const auto length = MultiByteToWideChar (CP_UTF8, 0, path.data(), static_cast<int> (path.size()), nullptr, 0);
    std::wstring wide (static_cast<size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, path.data(), static_cast<int> (path.size()), wide.data(), length);

    for (auto& c : wide)
        if (c == L'/')
            c = L'\\';

    return wide;
}

std::string lastErrorText()
{
    const auto code = GetLastError();
    char* text = nullptr;
    const auto flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the pointer passed, hence the cast of &text. The message always starts with the
    // numeric code, so it is still useful when no text is found.
    const auto length = FormatMessageA (flags, nullptr, code, 0, reinterpret_cast<char*> (&text), 0, nullptr);
    std::string message = "error " + std::to_string (code);

    if (length > 0)
        message += ", " + std::string (text, length);

    LocalFree (text);
    return message;
}
} // namespace

SharedLibrary::SharedLibrary (const std::string& path) :
    handle (LoadLibraryW (windowsPathOf (path).c_str()))
{
    // lastErrorText is called right after the failed load, while GetLastError still holds that
    // failure's code.
    if (handle == nullptr)
        throw std::runtime_error ("cannot load " + path + ": " + lastErrorText());
}

SharedLibrary::~SharedLibrary()
{
    FreeLibrary (static_cast<HMODULE> (handle));
}

void* SharedLibrary::symbol (const char* name) const
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
}
#else
// Local: the plug-in's copy of the framework must not meet anyone else's.
SharedLibrary::SharedLibrary (const std::string& path) :
    handle (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // dlerror gives the text of the most recent dlopen failure.
    if (handle == nullptr)
        throw std::runtime_error ("cannot load " + path + ": " + dlerror());
}

SharedLibrary::~SharedLibrary()
{
    dlclose (handle);
}

void* SharedLibrary::symbol (const char* name) const
{
    return dlsym (handle, name);
}
#endif
} // namespace tolvane::hosts
