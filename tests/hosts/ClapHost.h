#pragma once

// A small CLAP host on the CLAP's C API alone: it opens a built .clap (SharedLibrary.h), creates
// the plug-in through the entry's plug-in factory and drives it as a host application
// does: parameters and state on the main thread (the thread that made the host), audio
// on an audio thread of its own. It answers the plug-in's thread checks and keeps what
// the plug-in logs and asks of it, so that tests can see a protocol fault on either side.
// On one thread, the host's thread also does the audio thread's work, in turn: for an
// emulator that cannot run two threads that contend a lock. Every failure is reported as a
// std::runtime_error.

#include "SharedLibrary.h"

#include <clap/clap.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::hosts::clap
{
// The library, from its loading to its closing, with its entry initialised in between.
class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    ClapLibrary (const ClapLibrary&) = delete;
    ClapLibrary& operator= (const ClapLibrary&) = delete;

    const clap_plugin_factory& factory() const noexcept { return *pluginFactory; }

private:
    SharedLibrary library;
    const clap_plugin_entry* pluginEntry = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
};

//==============================================================================
struct LogMessage
{
    clap_log_severity severity;
    std::string text;
};

// Where the host runs the plug-in's audio: on an audio thread of its own, as host
// applications do, or on its main thread, which is then the audio thread while the work lasts.
enum class Threads
{
    mainAndAudio,
    one,
};

// What the plug-in sees of its host.
class ClapHost
{
public:
    explicit ClapHost (Threads threadsToUse = Threads::mainAndAudio);

    ClapHost (const ClapHost&) = delete;
    ClapHost& operator= (const ClapHost&) = delete;

    const clap_host* get() const noexcept { return &host; }

    // The plug-in's reports that a host or the plug-in itself broke the protocol, and the
    // host's own reports of a plug-in that did.
    std::vector<std::string> misbehaviourReports() const;

    // The same, forgotten once taken: for a test whose host breaks the protocol on purpose.
    std::vector<std::string> takeMisbehaviourReports();

    // Called from any thread, while the plug-in is inside a call the host cannot leave.
    void reportPluginFault (const std::string& what);

    // Marks the calling thread as the audio thread, until the next call or leaveAudioThread.
    void becomeAudioThread() noexcept { audioThread = std::this_thread::get_id(); }
    void leaveAudioThread() noexcept { audioThread = std::thread::id {}; }

    bool runsOnOneThread() const noexcept { return threads == Threads::one; }

    std::atomic<int> callbackRequests { 0 }, flushRequests { 0 };

private:
    static const void* getExtension (const clap_host* host, const char* id);
    static void requestRestart (const clap_host* host);
    static void requestProcess (const clap_host* host);
    static void requestCallback (const clap_host* host);
    static bool isMainThread (const clap_host* host);
    static bool isAudioThread (const clap_host* host);
    static void log (const clap_host* host, clap_log_severity severity, const char* message);
    static void rescanParameters (const clap_host* host, clap_param_rescan_flags flags);
    static void clearParameter (const clap_host* host, clap_id id, clap_param_clear_flags flags);
    static void requestFlush (const clap_host* host);
    static void markStateDirty (const clap_host* host);

    static ClapHost& from (const clap_host* host) noexcept;

    clap_host host {};
    const Threads threads;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};

    mutable std::mutex logLock;
    std::vector<LogMessage> logMessages;
    std::vector<std::string> pluginFaults;
};

//==============================================================================
// A change of one parameter, by its CLAP id, to a value on the CLAP's scale.
struct ParameterChange
{
    clap_id id;
    double value;
    uint32_t time = 0; // within the process call
};

// Planar audio: one vector per channel, all of the same length.
using PlanarAudio = std::vector<std::vector<float>>;

// How a host hands audio over.
enum class Buffers
{
    separate, // the output in buffers of its own
    inPlace, // the input's buffers are the output's
};

// How the host's state streams behave: at most `chunk` bytes a call, as some hosts' streams
// do, and, when reading, optionally an error once the bytes are through. The rest are
// faults of hostile or broken hosts.
struct StateStream
{
    size_t chunk = SIZE_MAX;
    bool errorAtEnd = false;

    // Reading: every call reports a byte more than it was asked for (and copies what it would).
    bool readReportsMore = false;
    // Reading: the bytes are followed by zeros that never end. Whatever the stream, the host
    // gives up, with an error and a report, once the plug-in was told it read
    // kEndlessStreamCeiling bytes.
    bool endless = false;
    // Writing: every call takes nothing and returns this. After a refusal the plug-in should
    // stop; the host gives up, with an error and a report, after kWritesAfterRefusal more.
    std::optional<int64_t> writeReturns = std::nullopt;
    // Writing: every call reports a byte more than it was given (and takes what it would).
    bool writeReportsMore = false;
};

inline constexpr uint64_t kEndlessStreamCeiling = 16u << 20;
inline constexpr int kWritesAfterRefusal = 1000;

// One instance of the plug-in. Its extensions are looked up once; an extension the
// plug-in does not offer is null.
class ClapInstance
{
public:
    ClapInstance (const ClapLibrary& library, ClapHost& host, const char* pluginId);
    ~ClapInstance();

    ClapInstance (const ClapInstance&) = delete;
    ClapInstance& operator= (const ClapInstance&) = delete;

    const clap_plugin& plugin() const noexcept { return *instance; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (instance->get_extension (instance, id));
    }

    const clap_plugin_params& params() const;
    const clap_plugin_state& state() const;

    //==============================================================================
    std::vector<clap_param_info> parameterInfos() const;
    double value (clap_id id) const;
    std::string valueText (clap_id id, double value) const;
    bool textValue (clap_id id, const std::string& text, double& value) const;

    // Sends the changes through params.flush, as a host does while the plug-in is inactive.
    void flush (const std::vector<ParameterChange>& changes);

    // The values the plug-in reported to the host since the last call, by id, last one kept.
    std::map<clap_id, double> takeReportedValues();

    //==============================================================================
    std::vector<uint8_t> saveState (StateStream behaviour = {}) const;
    // What state.save returned, and the bytes written, whatever it returned.
    bool trySaveState (std::vector<uint8_t>& bytes, StateStream behaviour = {}) const;
    bool loadState (const std::vector<uint8_t>& bytes, StateStream behaviour = {});

    //==============================================================================
    void activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    // clap_plugin.reset, on the audio thread, as a host calls it while the plug-in is active.
    void reset();

    // Runs the audio through the active plug-in in process calls of at most blockSize
    // frames, on the host's audio thread, between start_processing and stop_processing, then
    // runs on the main thread what the plug-in asked to run there. changesByBlock[k] goes
    // with the k-th process call. Returns the output.
    PlanarAudio process (const PlanarAudio& input,
        uint32_t blockSize,
        Buffers buffers = Buffers::separate,
        const std::map<size_t, std::vector<ParameterChange>>& changesByBlock = {});

private:
    void runMainThreadCallbacks();
    void runOnAudioThread (const std::function<void()>& work);
    void processOnAudioThread (PlanarAudio& output,
        const PlanarAudio& input,
        uint32_t blockSize,
        Buffers buffers,
        const std::map<size_t, std::vector<ParameterChange>>& changesByBlock);
    void keepReportedValue (const clap_event_header& event);

    ClapHost& host;
    const clap_plugin* instance = nullptr;
    const clap_plugin_params* paramsExtension = nullptr;
    const clap_plugin_state* stateExtension = nullptr;
    std::vector<clap_param_info> infos;
    bool active = false;
    int64_t steadyTime = 0;

    std::mutex reportedLock;
    std::map<clap_id, double> reportedValues;

    friend struct OutputEvents;
};
} // namespace tolvane::hosts::clap
