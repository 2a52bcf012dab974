#include "OutputFiles.h"

#include "UserError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tolvane::render
{
namespace
{
juce::String describeSystemError (int error) { return juce::String (std::strerror (error)).toLowerCase(); }

//==============================================================================
// The signal handler may only make system calls on plain memory: each pending file publishes
// its folder's descriptor and its temporary name in a slot of fixed size before it creates the
// file, and withdraws them once the name no longer holds an unfinished file.
struct PendingSlot
{
    std::atomic<bool> taken { false };
    std::atomic<bool> armed { false };
    int folder = -1;
    char name[NAME_MAX + 1] {};
};

std::array<PendingSlot, 4> pendingSlots;

int publishPending (int folder, const std::string& name)
{
    for (size_t i = 0; i < pendingSlots.size(); ++i)
    {
        auto& slot = pendingSlots[i];
        bool free = false;

        if (! slot.taken.compare_exchange_strong (free, true))
            continue;

        slot.folder = folder;
        std::snprintf (slot.name, sizeof (slot.name), "%s", name.c_str());
        slot.armed.store (true);
        return static_cast<int> (i);
    }

    throw std::logic_error ("more pending files than the signal handler can remove");
}

void withdrawPending (int index)
{
    if (index < 0)
        return;

    pendingSlots[static_cast<size_t> (index)].armed.store (false);
    pendingSlots[static_cast<size_t> (index)].taken.store (false);
}

extern "C" void removePendingAndStop (int signalNumber)
{
    for (const auto& slot : pendingSlots)
        if (slot.armed.load())
            ::unlinkat (slot.folder, slot.name, 0);

    // The default action ends the program once the handler returns and the signal, raised
    // again, is no longer blocked.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);
    ::raise (signalNumber);
}

// Signals whose default action ends the program and which a handler can catch (SIGKILL
// cannot be). SIGXFSZ is not among them: it is ignored, so that a write beyond the file-size
// limit fails and is reported like any other failed write.
std::vector<int> endingSignals()
{
    std::vector<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS };
#if defined(__linux__)
    signals.insert (signals.end(), { SIGSTKFLT, SIGIO, SIGPWR });

    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back (realTime);
#endif
    return signals;
}

// Holds back every signal on this thread while a temporary file and its slot come and go, so
// that a handler run here never finds the one without the other. A handler run on another
// thread meanwhile finds the slot published before the file exists and withdrawn only after
// it has gone: at worst it removes a name that holds nothing.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset (&all);
        pthread_sigmask (SIG_BLOCK, &all, &before);
    }

    ~SignalsHeld() { pthread_sigmask (SIG_SETMASK, &before, nullptr); }

    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
    sigset_t before;
};

//==============================================================================
// As the kernel's protected-symlinks rule has it: in a folder that is sticky and writable by
// everyone, such as /tmp, only a link of the user's own or of the folder's owner is followed,
// so that nobody can send another user's writes elsewhere by planting a link there.
bool mayFollow (const struct stat& link, const struct stat& folder)
{
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool isInUsersGroups (gid_t group)
{
    if (group == ::getegid())
        return true;

    std::vector<gid_t> groups (static_cast<size_t> (std::max (0, ::getgroups (0, nullptr))));
    const auto count = ::getgroups (static_cast<int> (groups.size()), groups.data());
    return std::find (groups.begin(), groups.begin() + std::max (0, count), group) != groups.begin() + std::max (0, count);
}

// Read from the mode alone, with the bit that applies to this user, for root too: root could
// write anything, but a file its mode keeps from this user (another user's 0644, anyone's
// 0444) has been protected from them and is not for a render of theirs to replace.
bool userMayWrite (const struct stat& file)
{
    const auto user = ::geteuid();

    if (file.st_uid == user)
        return (file.st_mode & S_IWUSR) != 0;

    if (isInUsersGroups (file.st_gid))
        return (file.st_mode & S_IWGRP) != 0;

    return (file.st_mode & S_IWOTH) != 0;
}

constexpr auto kWriteProtected = "it is write-protected (no write permission for this user) and is not replaced";
constexpr auto kChanged = "something else changed it while the file was being written, so nothing was replaced";

std::deque<std::string> partsOf (const std::string& path)
{
    std::deque<std::string> parts;
    std::string part;

    for (const auto c : path + "/")
    {
        if (c != '/')
        {
            part += c;
            continue;
        }

        if (! part.empty() && part != ".")
            parts.push_back (part);

        part.clear();
    }

    return parts;
}

std::string linkText (int link)
{
    std::string text (PATH_MAX, '\0');
    const auto length = ::readlinkat (link, "", text.data(), text.size());
    text.resize (static_cast<size_t> (std::max<ssize_t> (0, length)));
    return text;
}

std::optional<struct stat> statusAt (int folder, const std::string& name)
{
    struct stat status = {};

    if (::fstatat (folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return status;
}

FileIdentity identityOf (const struct stat& status) { return { status.st_dev, status.st_ino }; }

// The longest name the folder's file system takes.
long longestName (int folder)
{
    const auto longest = ::fpathconf (folder, _PC_NAME_MAX);
    return longest > 0 ? longest : NAME_MAX;
}

// ".out.wav.tolvane-0123abcd.tmp": hidden, and plainly the program's own.
constexpr std::string_view kTemporaryInfix = ".tolvane-", kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandomDigits = 8;
constexpr auto kTemporaryNameExtra = 1 + kTemporaryInfix.size() + kTemporaryRandomDigits + kTemporarySuffix.size();

std::string temporaryNameFor (const std::string& name)
{
    const auto digits = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                            .paddedLeft ('0', kTemporaryRandomDigits)
                            .getLastCharacters (kTemporaryRandomDigits);
    return "." + name + std::string (kTemporaryInfix) + digits.toStdString() + std::string (kTemporarySuffix);
}

#if ! (defined(__linux__) && defined(RENAME_NOREPLACE))
constexpr unsigned int RENAME_NOREPLACE = 1, RENAME_EXCHANGE = 2;
#endif

bool renameWith (int folder, const std::string& from, const std::string& to, unsigned int flags)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    return ::renameat2 (folder, from.c_str(), folder, to.c_str(), flags) == 0;
#else
    juce::ignoreUnused (folder, from, to, flags);
    errno = EINVAL;
    return false;
#endif
}

// A file system without those moves says so with one of these.
bool isUnsupported (int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }
} // namespace

//==============================================================================
FileDescriptor::~FileDescriptor()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

FileDescriptor::FileDescriptor (FileDescriptor&& other) noexcept :
    descriptor (std::exchange (other.descriptor, -1))
{
}

FileDescriptor& FileDescriptor::operator= (FileDescriptor&& other) noexcept
{
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = std::exchange (other.descriptor, -1);
    }

    return *this;
}

//==============================================================================
// Walks the path one name at a time from a folder held open, as the kernel does, so that what
// is checked is what is followed: each name is opened without following it, and a link's
// text is read from the link that was checked.
OutputTarget::OutputTarget (const fs::path& file, const char* roleInMessages) :
    given (file),
    role (roleInMessages)
{
    const auto parent = file.parent_path().empty() ? fs::path (".") : file.parent_path();
    std::error_code error;

    if (! fs::is_directory (parent, error))
        throw fileError (refusal ("its folder " + inQuotes (parent.string()) + " does not exist"));

    const auto text = file.string();
    folder = FileDescriptor (::open (text.rfind ('/', 0) == 0 ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto remaining = partsOf (text);
    int linksFollowed = 0;

    while (! remaining.empty())
    {
        const auto part = remaining.front();
        remaining.pop_front();
        const auto last = remaining.empty();

        FileDescriptor entry (::openat (folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};

        if (entry.get() < 0 && errno == ENOENT && last)
        {
            name = part;
            return;
        }

        if (entry.get() < 0 && errno == ENAMETOOLONG)
            throw fileError (refusal ("its name is too long (at most " + juce::String (longestName (folder.get())) + " bytes here)"));

        if (entry.get() < 0 || ::fstat (entry.get(), &status) != 0)
            throw fileError (refusal (describeSystemError (errno)));

        if (S_ISLNK (status.st_mode))
        {
            struct stat folderStatus = {};

            if (::fstat (folder.get(), &folderStatus) != 0 || ! mayFollow (status, folderStatus))
                throw fileError (refusal ("the symbolic link " + inQuotes (part)
                                          + " belongs to another user in a sticky folder everyone may write, so it is not followed"));

            if (++linksFollowed > 40)
                throw fileError (refusal ("too many levels of symbolic links"));

            const auto target = linkText (entry.get());
            const auto targetParts = partsOf (target);
            remaining.insert (remaining.begin(), targetParts.begin(), targetParts.end());

            if (target.rfind ('/', 0) == 0)
                folder = FileDescriptor (::open ("/", O_PATH | O_DIRECTORY | O_CLOEXEC));

            if (remaining.empty()) // a link to "/" or "."
                throw fileError (refusal ("it is a folder"));

            continue;
        }

        if (last && ! S_ISDIR (status.st_mode))
        {
            if (const auto reason = whyNotReplaceable (status.st_mode))
                throw fileError (refusal (*reason));

            if (! userMayWrite (status))
                throw fileError (refusal (kWriteProtected));

            name = part;
            found = identityOf (status);
            foundFile = std::move (entry);
            return;
        }

        if (! S_ISDIR (status.st_mode))
            throw fileError (refusal (inQuotes (part) + " on its way is not a folder"));

        folder = std::move (entry);
    }

    throw fileError (refusal ("it is a folder"));
}

juce::String OutputTarget::refusal (const juce::String& reason) const
{
    return "cannot write " + role + " " + displayName (given) + ": " + reason;
}

//==============================================================================
PendingFile::PendingFile (const OutputTarget& target) :
    destination (target)
{
    const auto folder = destination.folderDescriptor();
    const auto room = longestName (folder) - static_cast<long> (kTemporaryNameExtra);

    if (static_cast<long> (destination.finalName().size()) > room)
        throw fileError (destination.refusal ("its name is too long to write it under a temporary name first (at most "
                                              + juce::String (room) + " bytes here)"));

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const SignalsHeld held;
        temporaryName = temporaryNameFor (destination.finalName());
        slot = publishPending (folder, temporaryName);
        file = FileDescriptor (::openat (folder, temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));

        if (file.get() >= 0)
            return;

        const auto error = errno;
        withdrawPending (std::exchange (slot, -1));
        errno = error;

        if (errno != EEXIST) // not a clash of names: the folder cannot be written
            throw fileError (destination.refusal ("no temporary file can be created in its folder: " + describeSystemError (errno)));
    }

    throw fileError (destination.refusal ("no temporary file can be created in its folder"));
}

PendingFile::~PendingFile()
{
    if (committed)
        return;

    const SignalsHeld held;

    if (holdsTheNewFile (temporaryName))
        ::unlinkat (destination.folderDescriptor(), temporaryName.c_str(), 0);

    withdrawPending (slot);
}

// Whether the name in the target's folder still leads to the file this object wrote, so that
// nothing but that file is ever moved back or removed.
bool PendingFile::holdsTheNewFile (const std::string& nameInFolder) const
{
    struct stat written = {};
    const auto there = statusAt (destination.folderDescriptor(), nameInFolder);
    return ::fstat (file.get(), &written) == 0 && there && identityOf (*there) == identityOf (written);
}

void PendingFile::checkTargetUnchanged() const
{
    const auto now = statusAt (destination.folderDescriptor(), destination.finalName());
    const auto& before = destination.foundThere();

    if (now.has_value() != before.has_value() || (now && ! (identityOf (*now) == *before)))
        throw fileError (destination.refusal (kChanged));

    if (now && ! userMayWrite (*now))
        throw fileError (destination.refusal (kWriteProtected));
}

// Exchanging the files, rather than renaming over the target, lets the file that comes out be
// checked once more: if it is not the one checked before, the exchange is undone. Where the
// target was empty, the move refuses to replace anything that has appeared since.
void PendingFile::moveIntoPlace()
{
    const auto folder = destination.folderDescriptor();
    const auto& target = destination.finalName();
    const auto& before = destination.foundThere();

    if (renameWith (folder, temporaryName, target, before ? RENAME_EXCHANGE : RENAME_NOREPLACE))
    {
        exchanged = before.has_value();
        const auto cameOut = statusAt (folder, temporaryName);

        if (exchanged && ! (cameOut && identityOf (*cameOut) == *before))
        {
            moveBack();
            throw fileError (destination.refusal (kChanged));
        }

        return;
    }

    // Something has appeared where there was nothing, or the old file has gone.
    if (errno == EEXIST || (before && errno == ENOENT))
        throw fileError (destination.refusal (kChanged));

    // A file system without those moves: the check made just before is all there is.
    if (! isUnsupported (errno) || ::renameat (folder, temporaryName.c_str(), folder, target.c_str()) != 0)
        throw fileError (destination.refusal (describeSystemError (errno)));
}

// Undoes a move when a later one fails: the old file goes back, or the target is empty again.
// A plain rename over an old file cannot be undone.
void PendingFile::moveBack()
{
    const auto folder = destination.folderDescriptor();

    if (exchanged)
    {
        if (renameWith (folder, temporaryName, destination.finalName(), RENAME_EXCHANGE))
            exchanged = false;
    }
    else if (! destination.foundThere() && holdsTheNewFile (destination.finalName()))
    {
        renameWith (folder, destination.finalName(), temporaryName, RENAME_NOREPLACE);
    }
}

void PendingFile::forgetTheOldFile()
{
    const SignalsHeld held;

    if (exchanged)
        ::unlinkat (destination.folderDescriptor(), temporaryName.c_str(), 0);

    withdrawPending (slot);
    committed = true;
}

void commitTogether (const std::vector<PendingFile*>& files)
{
    for (const auto* file : files)
        file->checkTargetUnchanged();

    std::vector<PendingFile*> moved;

    try
    {
        for (auto* file : files)
        {
            file->moveIntoPlace();
            moved.push_back (file);
        }
    }
    catch (...)
    {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            (*it)->moveBack();

        throw;
    }

    for (auto* file : files)
        file->forgetTheOldFile();
}

void removePendingFilesOnSignals()
{
    struct sigaction removing = {};
    removing.sa_handler = removePendingAndStop;
    sigfillset (&removing.sa_mask);

    for (const auto signalNumber : endingSignals())
    {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction current = {};

        if (::sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::sigaction (signalNumber, &removing, nullptr);
    }

    std::signal (SIGXFSZ, SIG_IGN);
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

std::optional<juce::String> whyNotReplaceable (mode_t mode)
{
    if (S_ISREG (mode))
        return std::nullopt;

    if (S_ISDIR (mode))
        return "it is a folder";

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device, not a file";

    if (S_ISFIFO (mode))
        return "it is a named pipe, not a file";

    if (S_ISSOCK (mode))
        return "it is a socket, not a file";

    return "it is not a regular file";
}

juce::String displayName (const fs::path& file) { return inQuotes (file.string()); }
} // namespace tolvane::render
