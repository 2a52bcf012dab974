/*
 * Implements the test host on the CLAP C API: loading the library, answering the plug-in's calls
 * to its host, and driving one plug-in instance. ClapLibrary resolves clap_entry, initialises it
 * and fetches the plug-in factory. ClapHost fills a clap_host whose static callbacks find their
 * ClapHost again through host_data, and keeps logs and faults under one lock. ClapInstance creates
 * the plug-in and caches its parameter infos. Its state calls go through StateReader and
 * StateWriter, which can act as faulty streams. Its process calls run block by block on the audio
 * thread, with a fresh InputEvents per block and one OutputEvents feeding reported values back;
 * activate must come before process or reset, and flush needs the plug-in inactive.
 */
#include "ClapHost.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tolvane::hosts::clap
{
namespace
{
// Every failure in this file leaves through here as a std::runtime_error; [[noreturn]] lets
// params() and state() end on it without a return.
[[noreturn]] void fail (const std::string& message)
{
    throw std::runtime_error (message);
}

// Exact comparison of extension ids, used by getExtension to try each one it offers in turn.
bool named (const char* id, const char* name)
{
    return std::strcmp (id, name) == 0;
}
} // namespace

//==============================================================================
ClapLibrary::ClapLibrary (const std::string& path) :
    library (path)
{
    // pluginEntry points into the loaded library, which is declared first among the members, so it
    // is opened before this runs and closed only after the destructor's deinit.
    pluginEntry = static_cast<const clap_plugin_entry*> (library.symbol ("clap_entry"));

    if (pluginEntry == nullptr)
        fail (path + " has no clap_entry");

    // The || short-circuits, so init runs only for a compatible CLAP version; a failed init is not
    // followed by deinit.
    if (! clap_version_is_compatible (pluginEntry->clap_version) || ! pluginEntry->init (path.c_str()))
        fail (path + " refuses to start (CLAP version or init)");

    pluginFactory = static_cast<const clap_plugin_factory*> (pluginEntry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    if (pluginFactory == nullptr)
    {
        // A constructor that throws never reaches the destructor, so the entry initialised above
        // is deinitialised here before failing.
        pluginEntry->deinit();
        fail (path + " has no plug-in factory");
    }
}

ClapLibrary::~ClapLibrary()
{
    // Pairs with the successful init in the constructor, the only way an object comes to exist.
    pluginEntry->deinit();
}

//==============================================================================
ClapHost::ClapHost (Threads threadsToUse) :
    threads (threadsToUse)
{
    host.clap_version = CLAP_VERSION;
    // The static callbacks get only the clap_host pointer; host_data is how from() recovers this
    // object, which is why copying is deleted.
    host.host_data = this;
    host.name = "tolvane-clap-test-host";
    host.vendor = "Tolvane Audio";
    host.url = "https://tolvane.audio";
    host.version = "1.0.0";
    host.get_extension = getExtension;
    host.request_restart = requestRestart;
    host.request_process = requestProcess;
    host.request_callback = requestCallback;
}

ClapHost& ClapHost::from (const clap_host* h) noexcept
{
    return *static_cast<ClapHost*> (h->host_data);
}

const void* ClapHost::getExtension (const clap_host*, const char* id)
{
    // Function-local statics shared by every ClapHost: they hold only function pointers, and each
    // callback finds its own host through the clap_host it is passed, so the returned pointers
    // stay valid for the program's life.
    static const clap_host_thread_check threadCheck { isMainThread, isAudioThread };
    static const clap_host_log logExtension { log };
    static const clap_host_params params { rescanParameters, clearParameter, requestFlush };
    static const clap_host_state state { markStateDirty };

    if (named (id, CLAP_EXT_THREAD_CHECK))
        return &threadCheck;
    if (named (id, CLAP_EXT_LOG))
        return &logExtension;
    if (named (id, CLAP_EXT_PARAMS))
        return &params;
    if (named (id, CLAP_EXT_STATE))
        return &state;

    // An extension not offered here is null, as CLAP expects of a host that lacks it.
    return nullptr;
}

// Restart, process, rescan, clear and dirty-state requests are accepted and ignored; only callback
// and flush requests are counted.
void ClapHost::requestRestart (const clap_host*) {}
void ClapHost::requestProcess (const clap_host*) {}
// Only counted here; runMainThreadCallbacks turns any number of pending requests into one
// on_main_thread call.
void ClapHost::requestCallback (const clap_host* h) { ++from (h).callbackRequests; }
void ClapHost::requestFlush (const clap_host* h) { ++from (h).flushRequests; }
void ClapHost::rescanParameters (const clap_host*, clap_param_rescan_flags) {}
void ClapHost::clearParameter (const clap_host*, clap_id, clap_param_clear_flags) {}
void ClapHost::markStateDirty (const clap_host*) {}

// On one thread, the main thread is not the main thread while it does the audio thread's work.
bool ClapHost::isMainThread (const clap_host* h)
{
    // mainThread is the thread that constructed the host. With Threads::one, becomeAudioThread
    // makes audioThread equal to it, so during the work this returns false and isAudioThread true;
    // after leaveAudioThread the default id matches no running thread.
    const auto caller = std::this_thread::get_id();
    return caller == from (h).mainThread && caller != from (h).audioThread.load();
}

bool ClapHost::isAudioThread (const clap_host* h)
{
    return std::this_thread::get_id() == from (h).audioThread.load();
}

// Called from any thread, the audio thread included.
void ClapHost::log (const clap_host* h, clap_log_severity severity, const char* message)
{
    auto& self = from (h);
    // The audio thread may log while a test reads the messages, hence the lock shared with the
    // report methods.
    const std::lock_guard lock (self.logLock);
    // A null message is kept as an empty text rather than dereferenced.
    self.logMessages.push_back ({ severity, message != nullptr ? message : "" });
}

std::vector<std::string> ClapHost::misbehaviourReports() const
{
    const std::lock_guard lock (logLock);
    std::vector<std::string> reports;

    // Only the two misbehaving severities become reports; a CLAP_LOG_PLUGIN_MISBEHAVING "x" reads
    // "plug-in: x", and other severities are stored but never reported.
    for (const auto& message : logMessages)
        if (message.severity == CLAP_LOG_HOST_MISBEHAVING || message.severity == CLAP_LOG_PLUGIN_MISBEHAVING)
            reports.push_back ((message.severity == CLAP_LOG_HOST_MISBEHAVING ? "host: " : "plug-in: ") + message.text);

    for (const auto& fault : pluginFaults)
        reports.push_back ("seen by the host: " + fault);

    return reports;
}

std::vector<std::string> ClapHost::takeMisbehaviourReports()
{
    // Gathered before taking the lock, because misbehaviourReports locks the same non-recursive
    // mutex itself.
    auto reports = misbehaviourReports();
    const std::lock_guard lock (logLock);
    logMessages.clear();
    pluginFaults.clear();
    return reports;
}

void ClapHost::reportPluginFault (const std::string& what)
{
    const std::lock_guard lock (logLock);
    pluginFaults.push_back (what);
}

//==============================================================================
namespace
{
// Parameter changes as the CLAP's input event list, in time order.
class InputEvents
{
public:
    InputEvents (const std::vector<ParameterChange>& changes, const std::vector<clap_param_info>& infos)
    {
        for (const auto& change : changes)
        {
            clap_event_param_value event {};
            // Header fields in order: size, time within the block, core event space,
            // parameter-value type, no flags.
            event.header = { sizeof (event), change.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = change.id;
            // The plug-in may rely on the cookie from its own get_info to find the parameter
            // without a lookup by id.
            event.cookie = cookieOf (change.id, infos);
            // -1 in note, port, channel and key makes the change apply to the parameter as a
            // whole.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = change.value;
            events.push_back (event);
        }

        // stable_sort keeps the given order among equal times: two changes to one id at time 0
        // arrive as listed, so the later one wins.
        std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
            { return a.header.time < b.header.time; });

        // The list's ctx is this object, so it must not move or be copied, and list() is valid
        // only while it lives.
        eventList.ctx = this;
        eventList.size = size;
        eventList.get = get;
    }

    InputEvents (const InputEvents&) = delete;
    InputEvents& operator= (const InputEvents&) = delete;

    const clap_input_events* list() const noexcept { return &eventList; }

private:
    // As hosts pass it: the cookie the plug-in gave with the parameter's info.
    static void* cookieOf (clap_id id, const std::vector<clap_param_info>& infos)
    {
        for (const auto& info : infos)
            if (info.id == id)
                return info.cookie;

        // An id with no matching info gets a null cookie.
        return nullptr;
    }

    static uint32_t size (const clap_input_events* list)
    {
        return static_cast<uint32_t> (static_cast<const InputEvents*> (list->ctx)->events.size());
    }

    static const clap_event_header* get (const clap_input_events* list, uint32_t index)
    {
        const auto& events = static_cast<const InputEvents*> (list->ctx)->events;
        // An index past the end gives null rather than reading out of range.
        return index < events.size() ? &events[index].header : nullptr;
    }

    std::vector<clap_event_param_value> events;
    clap_input_events eventList {};
};
} // namespace

// What the plug-in sends back: parameter values it changed itself.
struct OutputEvents
{
    explicit OutputEvents (ClapInstance& owner) :
        instance (owner)
    {
        list.ctx = this;
        list.try_push = tryPush;
    }

    // Every event the plug-in pushes is accepted, and keepReportedValue keeps only the parameter
    // values among them.
    static bool tryPush (const clap_output_events* list, const clap_event_header* event)
    {
        static_cast<OutputEvents*> (list->ctx)->instance.keepReportedValue (*event);
        return true;
    }

    ClapInstance& instance;
    clap_output_events list {};
};

namespace
{
struct StateReader
{
    ClapHost& host;
    const std::vector<uint8_t>& bytes;
    StateStream behaviour;
    uint64_t position = 0; // past the bytes: into the endless zeros
    uint64_t reportedTotal = 0; // what the plug-in was told it got

    static int64_t read (const clap_istream* stream, void* buffer, uint64_t size)
    {
        auto& self = *static_cast<StateReader*> (stream->ctx);

        // Whatever the stream's fault, a plug-in that keeps reading gets an error in the end.
        if (self.reportedTotal >= kEndlessStreamCeiling)
        {
            self.host.reportPluginFault ("state.load read on past " + std::to_string (self.reportedTotal) + " bytes");
            return -1;
        }

        // With errorAtEnd, any read once all bytes are delivered fails instead of returning 0.
        if (self.position >= self.bytes.size() && self.behaviour.errorAtEnd)
            return -1;

        const auto end = self.behaviour.endless ? kEndlessStreamCeiling : self.bytes.size();
        // Count is the least of what was asked, the chunk and what remains; with 100 bytes,
        // position 96, chunk 3 and size 10, one call gives 3 and the next 1. When endless, the end
        // is the ceiling and positions past the bytes copy zeros.
        const auto count = std::min<uint64_t> ({ size, self.behaviour.chunk, end - std::min (end, self.position) });
        auto* out = static_cast<uint8_t*> (buffer);

        for (uint64_t i = 0; i < count; ++i, ++self.position)
            out[i] = self.position < self.bytes.size() ? self.bytes[self.position] : 0;

        // readReportsMore claims size+1 while copying only count; reportedTotal adds the claim, so
        // the ceiling check above counts such reads too.
        const auto reported = self.behaviour.readReportsMore ? size + 1 : count;
        self.reportedTotal += reported;
        return static_cast<int64_t> (reported);
    }
};

struct StateWriter
{
    ClapHost& host;
    StateStream behaviour;
    std::vector<uint8_t> bytes;
    int writesAfterRefusal = -1; // none refused yet

    static int64_t write (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        auto& self = *static_cast<StateWriter*> (stream->ctx);

        // While writeReturns is set, no write takes any bytes.
        if (self.behaviour.writeReturns.has_value())
            return self.refuse();

        // A chunk smaller than size makes a partial write, which the plug-in must follow with
        // another call for the rest.
        const auto count = std::min<uint64_t> (size, self.behaviour.chunk);
        const auto* data = static_cast<const uint8_t*> (buffer);
        self.bytes.insert (self.bytes.end(), data, data + count);
        return static_cast<int64_t> (self.behaviour.writeReportsMore ? size + 1 : count);
    }

    int64_t refuse()
    {
        // Starting at -1, the first refused call makes it 0; calls one to 1000 return
        // writeReturns, and call 1001 and each later one is reported and gets -1.
        if (++writesAfterRefusal < kWritesAfterRefusal)
            return *behaviour.writeReturns;

        host.reportPluginFault ("state.save wrote on after " + std::to_string (writesAfterRefusal)
                                + " writes that returned " + std::to_string (*behaviour.writeReturns));
        return -1;
    }
};
} // namespace

//==============================================================================
ClapInstance::ClapInstance (const ClapLibrary& library, ClapHost& clapHost, const char* pluginId) :
    host (clapHost)
{
    const auto& factory = library.factory();
    // host.get() gives the clap_host whose host_data is this instance's ClapHost.
    instance = factory.create_plugin (&factory, host.get(), pluginId);

    if (instance == nullptr)
        fail (std::string ("the factory makes no plug-in ") + pluginId);

    // A plug-in whose init failed is destroyed at once, since the destructor will never run for
    // it.
    if (! instance->init (instance))
    {
        instance->destroy (instance);
        fail ("the plug-in's init failed");
    }

    // Looked up once after init; params() and state() fail later if these are null.
    paramsExtension = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    stateExtension = extension<clap_plugin_state> (CLAP_EXT_STATE);

    if (paramsExtension != nullptr)
    {
        // Infos are kept in index order; InputEvents uses their cookies, and parameterInfos
        // returns a copy.
        for (uint32_t i = 0; i < paramsExtension->count (instance); ++i)
        {
            clap_param_info info {};

            if (! paramsExtension->get_info (instance, i, &info))
                fail ("no information on parameter " + std::to_string (i));

            infos.push_back (info);
        }
    }
}

ClapInstance::~ClapInstance()
{
    // An instance destroyed while active is deactivated first.
    if (active)
        instance->deactivate (instance);

    instance->destroy (instance);
}

const clap_plugin_params& ClapInstance::params() const
{
    if (paramsExtension == nullptr)
        fail ("the plug-in has no parameters extension");

    return *paramsExtension;
}

const clap_plugin_state& ClapInstance::state() const
{
    if (stateExtension == nullptr)
        fail ("the plug-in has no state extension");

    return *stateExtension;
}

std::vector<clap_param_info> ClapInstance::parameterInfos() const
{
    return infos;
}

double ClapInstance::value (clap_id id) const
{
    double result = 0.0;

    if (! params().get_value (instance, id, &result))
        fail ("no value for parameter " + std::to_string (id));

    return result;
}

std::string ClapInstance::valueText (clap_id id, double v) const
{
    // Zero-filled and read with strnlen, so a text filling the whole buffer without a terminator
    // still stops at its end.
    char text[CLAP_NAME_SIZE] {};

    if (! params().value_to_text (instance, id, v, text, sizeof (text)))
        fail ("no text for parameter " + std::to_string (id));

    return std::string (text, strnlen (text, sizeof (text)));
}

bool ClapInstance::textValue (clap_id id, const std::string& text, double& v) const
{
    return params().text_to_value (instance, id, text.c_str(), &v);
}

void ClapInstance::flush (const std::vector<ParameterChange>& changes)
{
    // While active, parameter changes go with process calls through changesByBlock instead.
    if (active)
        fail ("this host flushes parameters only while the plug-in is inactive");

    const InputEvents in (changes, infos);
    OutputEvents out (*this);
    params().flush (instance, in.list(), &out.list);
}

void ClapInstance::keepReportedValue (const clap_event_header& event)
{
    // Events from other spaces or of other types are dropped.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE)
        return;

    const auto& change = reinterpret_cast<const clap_event_param_value&> (event);
    // Values may arrive from the audio thread during process, hence the lock.
    const std::lock_guard lock (reportedLock);
    reportedValues[change.param_id] = change.value;
}

std::map<clap_id, double> ClapInstance::takeReportedValues()
{
    const std::lock_guard lock (reportedLock);
    // Returns the collected map and leaves an empty one behind.
    return std::exchange (reportedValues, {});
}

//==============================================================================
std::vector<uint8_t> ClapInstance::saveState (StateStream behaviour) const
{
    std::vector<uint8_t> bytes;

    if (! trySaveState (bytes, behaviour))
        fail ("the plug-in could not save its state");

    return bytes;
}

bool ClapInstance::trySaveState (std::vector<uint8_t>& bytes, StateStream behaviour) const
{
    StateWriter writer { host, behaviour, {} };
    const clap_ostream stream { &writer, StateWriter::write };
    const auto saved = state().save (instance, &stream);
    // The written bytes are handed back whether save succeeded or not, so trySaveState callers can
    // see a partial state.
    bytes = std::move (writer.bytes);
    return saved;
}

bool ClapInstance::loadState (const std::vector<uint8_t>& bytes, StateStream behaviour)
{
    StateReader reader { host, bytes, behaviour };
    const clap_istream stream { &reader, StateReader::read };
    return state().load (instance, &stream);
}

//==============================================================================
void ClapInstance::activate (double sampleRate, uint32_t maxFrames)
{
    // Activating twice fails; the minimum frame count is 1 and the maximum maxFrames.
    if (active || ! instance->activate (instance, sampleRate, 1, maxFrames))
        fail ("the plug-in could not be activated");

    active = true;
}

void ClapInstance::deactivate()
{
    if (active)
        instance->deactivate (instance);

    active = false;
}

void ClapInstance::reset()
{
    if (! active)
        fail ("this host resets the plug-in only while it is active");

    runOnAudioThread ([this]
        { instance->reset (instance); });
}

void ClapInstance::runOnAudioThread (const std::function<void()>& work)
{
    if (host.runsOnOneThread())
    {
        // Its destructor gives up the audio thread role even when work throws.
        struct AudioThreadRole
        {
            ClapHost& host;
            ~AudioThreadRole() { host.leaveAudioThread(); }
        };

        host.becomeAudioThread();
        const AudioThreadRole role { host };
        work();
        return;
    }

    std::exception_ptr failure;

    // A new thread for each call; an exception inside it is caught, carried across the join and
    // rethrown on the calling thread.
    std::thread audioThread ([&]
        {
            try
            {
                host.becomeAudioThread();
                work();
            }
            catch (...)
            {
                failure = std::current_exception();
            } });
    audioThread.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

void ClapInstance::runMainThreadCallbacks()
{
    // exchange(0) folds every pending request into one call: three requests still give one
    // on_main_thread.
    if (host.callbackRequests.exchange (0) > 0)
        instance->on_main_thread (instance);
}

PlanarAudio ClapInstance::process (const PlanarAudio& input,
    uint32_t blockSize,
    Buffers buffers,
    const std::map<size_t, std::vector<ParameterChange>>& changesByBlock)
{
    if (! active || input.empty() || blockSize == 0)
        fail ("process needs an active plug-in, audio and a block size");

    // Every output channel has the first input channel's length, relying on all channels of
    // PlanarAudio being equally long.
    PlanarAudio output (input.size(), std::vector<float> (input.front().size()));
    runOnAudioThread ([&]
        { processOnAudioThread (output, input, blockSize, buffers, changesByBlock); });
    runMainThreadCallbacks();
    return output;
}

void ClapInstance::processOnAudioThread (PlanarAudio& output,
    const PlanarAudio& input,
    uint32_t blockSize,
    Buffers buffers,
    const std::map<size_t, std::vector<ParameterChange>>& changesByBlock)
{
    if (! instance->start_processing (instance))
        fail ("the plug-in would not start processing");

    // In place, the plug-in finds the input in the output's buffers; otherwise in a copy,
    // since CLAP hands the input over through pointers to writable samples.
    PlanarAudio source;

    if (buffers == Buffers::inPlace)
        output = input;
    else
        source = input;

    const auto numChannels = static_cast<uint32_t> (input.size());
    const auto numFrames = input.front().size();
    std::vector<float*> inputChannels (numChannels), outputChannels (numChannels);

    clap_audio_buffer inputBuffer {}, outputBuffer {};
    inputBuffer.data32 = inputChannels.data();
    inputBuffer.channel_count = numChannels;
    outputBuffer.data32 = outputChannels.data();
    outputBuffer.channel_count = numChannels;

    OutputEvents out (*this);
    clap_process_status status = CLAP_PROCESS_CONTINUE;

    // Blocks of blockSize frames with a short last one: 1000 frames in blocks of 256 make blocks 0
    // to 3 of 256, 256, 256 and 232; an error ends the loop early.
    for (size_t start = 0, block = 0; start < numFrames && status != CLAP_PROCESS_ERROR; start += blockSize, ++block)
    {
        for (uint32_t ch = 0; ch < numChannels; ++ch)
        {
            outputChannels[ch] = output[ch].data() + start;
            inputChannels[ch] = buffers == Buffers::inPlace ? outputChannels[ch] : source[ch].data() + start;
        }

        const auto changes = changesByBlock.find (block);
        // Each block gets its own event list: the changes keyed by its index, or none.
        const InputEvents in (changes != changesByBlock.end() ? changes->second : std::vector<ParameterChange> {}, infos);

        clap_process call {};
        // steadyTime belongs to the instance and keeps counting across process calls.
        call.steady_time = steadyTime;
        call.frames_count = static_cast<uint32_t> (std::min<size_t> (blockSize, numFrames - start));
        call.audio_inputs = &inputBuffer;
        call.audio_outputs = &outputBuffer;
        call.audio_inputs_count = 1;
        call.audio_outputs_count = 1;
        call.in_events = in.list();
        call.out_events = &out.list;

        status = instance->process (instance, &call);
        steadyTime += call.frames_count;
    }

    // stop_processing pairs with start_processing even after an error, before the error is thrown.
    instance->stop_processing (instance);

    if (status == CLAP_PROCESS_ERROR)
        fail ("the plug-in reported a processing error");
}
} // namespace tolvane::hosts::clap
