#pragma once

// Where the renderer's programs write their files, and how: never over anything but a regular
// file, and never over that until the new file is complete.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>

namespace tolvane::render
{
// A file written under a temporary name beside its target and moved over the target only
// once it is complete, so that the target is either the old file or the whole new one.
// The temporary file is removed when the object goes without being committed, and also
// when the program is interrupted. Committing refuses a target that has meanwhile become
// something other than a regular file.
class PendingFile
{
public:
    explicit PendingFile (const std::filesystem::path& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const std::filesystem::path& temporaryPath() const { return temporary; }
    const std::filesystem::path& targetPath() const { return target; }

    void commit();

private:
    std::filesystem::path target, temporary;
    std::string temporaryText; // kept for the interrupt handler
    bool committed = false;
};

// Removes unfinished temporary files when the program is interrupted or terminated.
void removePendingFilesOnInterrupt();

// A path the program is about to write: its folder must exist, and what it names (through
// any symbolic link) must be absent or a regular file - never a folder, a device, a named
// pipe or a socket, which a rename would replace.
void checkWritable (const std::filesystem::path& file, const char* role);

// Why what the path names cannot be replaced by a file; nothing when it is absent or a
// regular file.
std::optional<juce::String> whyNotReplaceable (const std::filesystem::path& file);

// Whether two paths name the same file (compared as files, so that another spelling, a
// symbolic link or a hard link to the same file counts as the same).
bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b);

// Where to put the output: through a symbolic link, the file it points to.
std::filesystem::path resolveTarget (const std::filesystem::path& file);

juce::String displayName (const std::filesystem::path& file);
} // namespace tolvane::render
