#pragma once

// Where the renderer's programs write their files, and how: never over anything but a regular
// file the user may write, never through a symbolic link a plain write would not follow, and
// never over anything until every new file is complete.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::render
{
// A descriptor closed with its owner.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor (int openDescriptor) :
        descriptor (openDescriptor) {}
    ~FileDescriptor();

    FileDescriptor (FileDescriptor&& other) noexcept;
    FileDescriptor& operator= (FileDescriptor&& other) noexcept;

    int get() const { return descriptor; }

private:
    int descriptor = -1;
};

// Which file a name led to, as the file system tells files apart.
struct FileIdentity
{
    dev_t device;
    ino_t inode;

    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// Where a file the program writes will go, settled once before anything is written: the
// folder it ends up in (held open, so that a link planted on the way to it later changes
// nothing), its name there, and what was there - a regular file the user may write, or
// nothing. Symbolic links on the way are followed only where the kernel's protected-symlinks
// rule would let a plain write follow them: the link belongs to the user running the program
// or to its folder's owner, or its folder is not both sticky and writable by everyone.
class OutputTarget
{
public:
    // `role` names the file in messages: "the output", "the state file". Throws a file error
    // when the file cannot be written there.
    OutputTarget (const std::filesystem::path& file, const char* role);

    const std::filesystem::path& givenPath() const { return given; }
    const juce::String& roleName() const { return role; }

    int folderDescriptor() const { return folder.get(); }
    const std::string& finalName() const { return name; }

    // What was there when the target was settled; nothing when it did not exist.
    const std::optional<FileIdentity>& foundThere() const { return found; }

    // "cannot write the output "out.wav": " + reason
    juce::String refusal (const juce::String& reason) const;

private:
    std::filesystem::path given;
    juce::String role;
    FileDescriptor folder;
    std::string name;
    std::optional<FileIdentity> found;
    FileDescriptor foundFile; // held open, so that its inode cannot be reused by a file made later
};

// A file written under a temporary name beside its target and moved over the target only
// once it is complete, so that the target is either the old file or the whole new one. The
// temporary file is removed when the object goes without being committed, and also when a
// signal ends the program (all but SIGKILL, which cannot be caught).
class PendingFile
{
public:
    explicit PendingFile (const OutputTarget& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    // The temporary file, open for reading and writing.
    int descriptor() const { return file.get(); }
    const OutputTarget& target() const { return destination; }

private:
    friend void commitTogether (const std::vector<PendingFile*>& files);

    bool holdsTheNewFile (const std::string& nameInFolder) const;
    void checkTargetUnchanged() const;
    void moveIntoPlace();
    void moveBack();
    void forgetTheOldFile();

    const OutputTarget& destination;
    std::string temporaryName;
    FileDescriptor file;
    int slot = -1; // where the signal handler finds the temporary name
    bool exchanged = false; // the old file now lies under the temporary name
    bool committed = false;
};

// Moves every file over its target, once every target has been found to hold what it held
// when it was settled (the same file, or still nothing); otherwise nothing is moved and a
// file error says which target changed. A move that fails puts back those made before it.
void commitTogether (const std::vector<PendingFile*>& files);

// Makes every catchable signal whose default action ends the program remove the unfinished
// temporary files first, and makes a write beyond the file-size limit fail with an error
// instead of ending the program.
void removePendingFilesOnSignals();

// Why a file of this kind cannot be replaced by a file; nothing for a regular file.
std::optional<juce::String> whyNotReplaceable (mode_t mode);

// Whether two paths name the same file (compared as files, so that another spelling, a
// symbolic link or a hard link to the same file counts as the same).
bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b);

juce::String displayName (const std::filesystem::path& file);
} // namespace tolvane::render
