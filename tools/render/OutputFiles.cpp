#include "OutputFiles.h"

#include "UserError.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>

#if ! defined(_WIN32)
    #include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tolvane::render
{
namespace
{
juce::String describeSystemError (const std::error_code& error) { return juce::String (error.message()).toLowerCase(); }

//==============================================================================
// The interrupt handler may only touch plain memory: the paths of the pending files are
// published as C strings that their PendingFile keeps alive.
std::array<std::atomic<const char*>, 4> pendingPaths {};

void registerPending (const char* path)
{
    for (auto& slot : pendingPaths)
    {
        const char* empty = nullptr;

        if (slot.compare_exchange_strong (empty, path))
            return;
    }
}

void unregisterPending (const char* path)
{
    for (auto& slot : pendingPaths)
    {
        auto expected = path;
        slot.compare_exchange_strong (expected, nullptr);
    }
}

extern "C" void removePendingAndStop (int signalNumber)
{
    for (auto& slot : pendingPaths)
        if (const auto* path = slot.load())
        {
#if defined(_WIN32)
            std::remove (path);
#else
            ::unlink (path);
#endif
        }

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

// Creates the file only if no file of that name exists, so that two runs never share one.
bool createExclusively (const fs::path& path)
{
    if (auto* file = std::fopen (path.string().c_str(), "wbx"))
    {
        std::fclose (file);
        return true;
    }

    return false;
}
} // namespace

//==============================================================================
PendingFile::PendingFile (const fs::path& targetFile) :
    target (targetFile)
{
    const auto folder = target.parent_path().empty() ? fs::path (".") : target.parent_path();
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto suffix = juce::String::toHexString (random.nextInt64()).getLastCharacters (8);
        const auto candidate = folder / ("." + target.filename().string() + ".tolvane-" + suffix.toStdString() + ".tmp");

        // Registered before it exists, so that an interrupt can never leave it behind.
        temporary = candidate;
        temporaryText = candidate.string();
        registerPending (temporaryText.c_str());

        if (createExclusively (candidate))
            return;

        unregisterPending (temporaryText.c_str());
        std::error_code error;

        if (! fs::exists (candidate, error))
            break; // not a clash of names: the folder cannot be written
    }

    throw fileError ("cannot write " + displayName (target) + ": no temporary file can be created in its folder");
}

PendingFile::~PendingFile()
{
    if (committed)
        return;

    std::error_code ignored;
    fs::remove (temporary, ignored);
    unregisterPending (temporaryText.c_str());
}

void PendingFile::commit()
{
    // Checked before the render too; this narrows the time in which another program could
    // put something there that a rename would destroy.
    if (const auto reason = whyNotReplaceable (target))
        throw fileError ("cannot write " + displayName (target) + ": " + *reason);

    std::error_code error;
    fs::rename (temporary, target, error);

    if (error)
        throw fileError ("cannot write " + displayName (target) + ": " + describeSystemError (error));

    unregisterPending (temporaryText.c_str());
    committed = true;
}

void removePendingFilesOnInterrupt()
{
    std::signal (SIGINT, removePendingAndStop);
    std::signal (SIGTERM, removePendingAndStop);
#if ! defined(_WIN32)
    std::signal (SIGHUP, removePendingAndStop);
#endif
}

//==============================================================================
bool isSameFile (const fs::path& a, const fs::path& b)
{
    std::error_code error;

    if (fs::exists (a, error) && fs::exists (b, error))
        return fs::equivalent (a, b, error);

    // Not both there yet: the same file when the same folder and name, however spelt.
    return fs::weakly_canonical (fs::absolute (a), error) == fs::weakly_canonical (fs::absolute (b), error);
}

void checkWritable (const fs::path& file, const char* role)
{
    const auto name = displayName (file);
    const auto folder = file.parent_path().empty() ? fs::path (".") : file.parent_path();
    std::error_code error;

    if (! fs::is_directory (folder, error))
        throw fileError ("cannot write " + juce::String (role) + " " + name + ": its folder "
                         + inQuotes (folder.string()) + " does not exist");

    if (const auto reason = whyNotReplaceable (file))
        throw fileError ("cannot write " + juce::String (role) + " " + name + ": " + *reason);
}

std::optional<juce::String> whyNotReplaceable (const fs::path& file)
{
    std::error_code error;

    switch (fs::status (file, error).type())
    {
        case fs::file_type::not_found:
        case fs::file_type::regular:
            return std::nullopt;
        case fs::file_type::directory:
            return "it is a folder";
        case fs::file_type::character:
        case fs::file_type::block:
            return "it is a device, not a file";
        case fs::file_type::fifo:
            return "it is a named pipe, not a file";
        case fs::file_type::socket:
            return "it is a socket, not a file";
        case fs::file_type::none:
            return describeSystemError (error);
        default:
            return "it is not a regular file";
    }
}

fs::path resolveTarget (const fs::path& file)
{
    std::error_code error;

    if (fs::is_symlink (fs::symlink_status (file, error)))
        if (const auto resolved = fs::weakly_canonical (file, error); ! error)
            return resolved;

    return file;
}

juce::String displayName (const fs::path& file) { return inQuotes (file.string()); }
} // namespace tolvane::render
