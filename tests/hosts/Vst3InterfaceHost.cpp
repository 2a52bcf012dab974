/*
 * Drives a built VST3 plug-in through the SDK's raw interfaces, as a host does. Module opens the
 * library, enters it through the system's entry point and takes the factory's first audio-effect
 * class. Instance creates the component and controller from that class, connects them, brings the
 * controller in line with the component's state and starts processing. Host edits, program choices
 * and restarts are queued in nextBlockChanges under hostLock, and process swaps them out as the
 * next block's input changes. Changes a block reports are copied into shadow, which stands for
 * what the host shows, and into the controller.
 */
#include "Vst3InterfaceHost.h"

#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tolvane::vst3host
{
using namespace Steinberg;

namespace
{
void check (tresult result, const char* what)
{
    // Both kResultOk and kResultTrue count as success; any other result throws, and the message
    // names the step that failed.
    if (result != kResultOk && result != kResultTrue)
        throw std::runtime_error (std::string (what) + " failed with result " + std::to_string (result));
}

// Answers for the one interface an object implements, and FUnknown.
template <typename Interface>
tresult answerFor (Interface* self, const TUID requested, void** object)
{
    if (FUnknownPrivate::iidEqual (requested, Interface::iid) || FUnknownPrivate::iidEqual (requested, FUnknown::iid))
    {
        *object = self;
        return kResultOk;
    }

    *object = nullptr;
    // Any other interface id gets nullptr and kNoInterface, so a plug-in that asks for more learns
    // that this host lacks it.
    return kNoInterface;
}

std::string toAscii (const Vst::String128 text)
{
    std::string result;

    // Each UTF-16 unit is narrowed to one char, so only ASCII text comes through unchanged. The
    // loop stops at the terminator or after 128 units.
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result += static_cast<char> (text[i]);

    return result;
}

std::vector<Vst::TChar> toUtf16 (const std::string& text)
{
    // Each char is widened to one UTF-16 unit and a zero terminator is added. For example, "600"
    // becomes four units.
    std::vector<Vst::TChar> result (text.begin(), text.end());
    result.push_back (0);
    return result;
}

} // namespace

//==============================================================================
int32 PLUGIN_API ParameterQueue::getPointCount() { return static_cast<int32> (points.size()); }

tresult PLUGIN_API ParameterQueue::getPoint (int32 index, int32& sampleOffset, ParamValue& value)
{
    // For an empty queue, lastValues asks for index -1, and this check turns that into
    // kInvalidArgument.
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;

    std::tie (sampleOffset, value) = points[static_cast<size_t> (index)];
    return kResultOk;
}

tresult PLUGIN_API ParameterQueue::addPoint (int32 sampleOffset, ParamValue value, int32& index)
{
    // Points stay sorted by sample offset. A point at an offset that already exists replaces that
    // point's value, and any other point is inserted before the first later one.
    auto at = std::find_if (points.begin(), points.end(), [&] (const auto& point)
        { return point.first >= sampleOffset; });

    if (at != points.end() && at->first == sampleOffset)
        at->second = value;
    else
        at = points.insert (at, { sampleOffset, value });

    index = static_cast<int32> (at - points.begin());
    return kResultOk;
}

tresult PLUGIN_API ParameterQueue::queryInterface (const TUID requested, void** object)
{
    return answerFor<Vst::IParamValueQueue> (this, requested, object);
}

int32 PLUGIN_API ParameterChanges::getParameterCount() { return static_cast<int32> (queues.size()); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const ParamID& id, int32& index)
{
    // There is one queue per parameter id. A repeated id returns its existing queue, and a new id
    // is appended at the end.
    auto at = std::find_if (queues.begin(), queues.end(), [id] (auto& queue)
        { return queue.getParameterId() == id; });

    if (at == queues.end())
        at = queues.insert (at, ParameterQueue (id));

    index = static_cast<int32> (at - queues.begin());
    return &*at;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID requested, void** object)
{
    return answerFor<Vst::IParameterChanges> (this, requested, object);
}

void ParameterChanges::add (ParamID id, ParamValue value)
{
    int32 index = 0;
    // Every host change goes at sample offset 0, so addPoint's replacement leaves one point per
    // parameter holding the latest value. For example, add(5, 0.2) followed by add(5, 0.7) leaves
    // parameter 5 with the single point 0.7.
    addParameterData (id, index)->addPoint (0, value, index);
}

std::map<ParamID, ParamValue> ParameterChanges::lastValues()
{
    std::map<ParamID, ParamValue> values;

    for (auto& queue : queues)
    {
        int32 offset = 0;
        ParamValue value = 0.0;

        // A queue's last point is its value at the end of the block; an empty queue fails getPoint
        // and is left out.
        if (queue.getPoint (queue.getPointCount() - 1, offset, value) == kResultOk)
            values[queue.getParameterId()] = value;
    }

    return values;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const auto ours = toUtf16 ("tolvane-vst3-interface-host");
    // The copy includes toUtf16's terminator, and the name is well under String128's 128 units.
    std::copy (ours.begin(), ours.end(), name);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** object)
{
    *object = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID requested, void** object)
{
    return answerFor<Vst::IHostApplication> (this, requested, object);
}

//==============================================================================
namespace
{
// Hosts enter a VST3 module before anything else and leave it last, by each system's own
// entry points: Linux hands ModuleEntry the library's handle, Windows calls InitDll.
#if defined(_WIN32)
bool enterModule (const hosts::SharedLibrary& library)
{
    const auto initDll = library.function<bool (*)()> ("InitDll");
    // A missing InitDll counts as failure, as does one that returns false.
    return initDll != nullptr && initDll();
}

void leaveModule (const hosts::SharedLibrary& library)
{
    if (const auto exitDll = library.function<bool (*)()> ("ExitDll"))
        exitDll();
}
#else
bool enterModule (const hosts::SharedLibrary& library)
{
    const auto moduleEntry = library.function<bool (*) (void*)> ("ModuleEntry");
    // ModuleEntry is handed the handle that dlopen returned.
    return moduleEntry != nullptr && moduleEntry (library.nativeHandle());
}

void leaveModule (const hosts::SharedLibrary& library)
{
    if (const auto moduleExit = library.function<bool (*)()> ("ModuleExit"))
        moduleExit();
}
#endif
} // namespace

Module::Module (const std::string& path) :
    library (path)
{
    using GetFactory = IPluginFactory*(PLUGIN_API*) ();
    const auto getFactory = library.function<GetFactory> ("GetPluginFactory");

    // The module is entered before its factory is fetched. A missing GetPluginFactory or a refused
    // entry both mean the library cannot be hosted.
    if (getFactory == nullptr || ! enterModule (library))
        throw std::runtime_error (path + " is no VST3 module");

    pluginFactory = getFactory();

    // A null factory skips the loop and ends in the "no audio effect" error.
    for (int32 i = 0; pluginFactory != nullptr && i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;

        if (pluginFactory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (audioEffectClass, info.cid, sizeof (TUID));
            return;
        }
    }

    throw std::runtime_error (path + " offers no audio effect");
}

Module::~Module()
{
    // The factory is released before the module is left, while the module's code is still loaded.
    if (pluginFactory != nullptr)
        pluginFactory->release();

    leaveModule (library);
}

//==============================================================================
Instance::Instance (const Module& module, double sampleRate, int blockSizeToUse) :
    blockSize (blockSizeToUse), rate (sampleRate)
{
    auto& factory = module.factory();
    check (factory.createInstance (module.effectClass(), Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
        "creating the component");
    check (component->initialize (&hostApplication), "initialising the component");
    check (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)),
        "asking for the audio processor");

    TUID controllerClass;
    check (component->getControllerClassId (controllerClass), "asking for the controller's class");
    check (factory.createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)),
        "creating the controller");
    check (controller->initialize (&hostApplication), "initialising the controller");

    // Component and controller must be connected before the state sync below, so that messages
    // between them can flow.
    connectComponentAndController();
    check (controller->setComponentHandler (this), "handing the controller the component handler");

    // As every host does once both halves exist: the controller learns the component's state.
    restore (saveState());
    // The parameters are read after the sync, so shadow starts from the values the controller took
    // from the component's state.
    findParameters();

    // The order of these steps matters: processing is set up, then the buses are activated, then
    // the component is activated, and processing is switched on last.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (processor->setupProcessing (setup), "setting up processing");
    check (component->activateBus (Vst::kAudio, Vst::kInput, 0, true), "activating the input");
    check (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), "activating the output");
    check (component->setActive (true), "activating");
    processor->setProcessing (true);
}

Instance::~Instance()
{
    // Teardown runs in reverse: processing stops, the component is deactivated, the two halves are
    // disconnected, the handler is detached, each half is terminated, and then everything is
    // released.
    processor->setProcessing (false);
    component->setActive (false);

    // The connection points are queried again because connectComponentAndController released the
    // ones it used.
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

    if (component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)) == kResultOk
        && controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)) == kResultOk)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();

    controller->setComponentHandler (nullptr);
    controller->terminate();
    component->terminate();
    controller->release();
    processor->release();
    component->release();
}

void Instance::connectComponentAndController()
{
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    check (component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)),
        "asking the component for its connection point");
    check (controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)),
        "asking the controller for its connection point");
    check (componentPoint->connect (controllerPoint), "connecting the component");
    check (controllerPoint->connect (componentPoint), "connecting the controller");
    componentPoint->release();
    controllerPoint->release();
}

void Instance::findParameters()
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        check (controller->getParameterInfo (i, info), "asking for a parameter");

        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            // The program-change parameter stays out of titles and shadow, so neither the host
            // view nor the read-backs track it. A stepCount of 7 means 8 programs.
            programParameter = info.id;
            numPrograms = info.stepCount + 1;
            continue;
        }

        // Later lookups in parameterTitled find the id by its ASCII title.
        titles[toAscii (info.title)] = info.id;
        shadow[info.id] = controller->getParamNormalized (info.id);
    }

    if (programParameter == Vst::kNoParamId)
        throw std::runtime_error ("the controller has no program-change parameter");
}

ParamID Instance::parameterTitled (const std::string& title) const
{
    const auto found = titles.find (title);

    if (found == titles.end())
        throw std::runtime_error ("no parameter titled " + title);

    return found->second;
}

ParamValue Instance::positionForText (ParamID id, const std::string& text)
{
    ParamValue position = 0.0;
    auto utf16 = toUtf16 (text);
    check (controller->getParamValueByString (id, utf16.data(), position), "reading a typed value");
    return position;
}

void Instance::chooseProgram (int index)
{
    // A program index becomes a normalised position of index / (numPrograms - 1). With 8 programs,
    // index 7 gives 1.0 and index 5 gives about 0.714. The processor gets the change at its next
    // block, and the controller gets it at once.
    const auto position = static_cast<ParamValue> (index) / (numPrograms - 1);

    {
        const std::scoped_lock lock (hostLock);
        nextBlockChanges.add (programParameter, position);
    }

    controller->setParamNormalized (programParameter, position);
}

void Instance::setParameter (ParamID id, ParamValue position)
{
    controller->setParamNormalized (id, position);

    const std::scoped_lock lock (hostLock);
    // shadow and the queue change together under the lock, after the controller already holds the
    // value.
    shadow[id] = position;
    nextBlockChanges.add (id, position);
}

void Instance::restore (const std::vector<char>& state)
{
    // Each half reads a stream of its own, as Ardour hands them over.
    auto forComponent = state, forController = state;
    MemoryStream componentStream (forComponent.data(), static_cast<TSize> (forComponent.size()));
    MemoryStream controllerStream (forController.data(), static_cast<TSize> (forController.size()));
    check (component->setState (&componentStream), "restoring the component's state");
    // The framework's controller answers kNotImplemented from the SDK's base class once it
    // has read the values back; hosts go on either way.
    controller->setComponentState (&controllerStream);
}

std::vector<char> Instance::saveState()
{
    MemoryStream stream;
    check (component->getState (&stream), "saving the state");
    // The stream's bytes are copied out, so the returned state outlives the stream.
    return { stream.getData(), stream.getData() + stream.getSize() };
}

tresult Instance::setComponentState (IBStream& stream)
{
    return component->setState (&stream);
}

tresult Instance::setUpAgain (int maxSamplesPerBlock)
{
    // Processing must be off and the component inactive while setupProcessing runs. The rate stays
    // the one given at construction. The answer is returned unchecked, so a caller can see a block
    // size being refused.
    processor->setProcessing (false);
    component->setActive (false);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, rate };
    const auto answer = processor->setupProcessing (setup);
    component->setActive (true);
    processor->setProcessing (true);
    return answer;
}

tresult Instance::process (float* const* inputs, float* const* outputs, int numSamples)
{
    ParameterChanges outputChanges;
    return process (inputs, outputs, numSamples, outputChanges);
}

// A stereo block with the automation queued since the last one; the plug-in's reports land
// in `outputChanges`.
tresult Instance::process (float* const* inputs, float* const* outputs, int numSamples, ParameterChanges& outputChanges)
{
    // Exactly two channels are taken from each side; the bus is always stereo.
    float* inputChannels[] = { inputs[0], inputs[1] };
    float* outputChannels[] = { outputs[0], outputs[1] };
    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.channelBuffers32 = outputChannels;

    ParameterChanges inputChanges;

    {
        const std::scoped_lock lock (hostLock);
        // The swap takes everything queued since the last block and leaves an empty list for edits
        // that arrive while this block runs. The lock is held only for the swap.
        std::swap (inputChanges, nextBlockChanges);
    }

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    return processor->process (data);
}

void Instance::automate (ParamID id, ParamValue position)
{
    {
        const std::scoped_lock lock (hostLock);
        // Unlike setParameter, this leaves shadow alone; shadow follows later, through the
        // plug-in's reports or a read-back.
        nextBlockChanges.add (id, position);
    }

    controller->setParamNormalized (id, position);
}

tresult Instance::readTypedText (ParamID id, const std::string& text, ParamValue& position)
{
    auto utf16 = toUtf16 (text);
    // The result is returned as it is, whereas positionForText throws on failure.
    return controller->getParamValueByString (id, utf16.data(), position);
}

void Instance::processBlock()
{
    // Both buffers hold blockSize * 2 samples, and the second channel starts at offset blockSize.
    std::vector<float> silence (static_cast<size_t> (blockSize) * 2, 0.0f), output (silence.size());
    float* inputChannels[] = { silence.data(), silence.data() + blockSize };
    float* outputChannels[] = { output.data(), output.data() + blockSize };
    ParameterChanges outputChanges;
    check (process (inputChannels, outputChannels, blockSize, outputChanges), "processing");

    // Ardour's GUI thread then takes what the plug-in reported as the values it shows and
    // hands them to the controller.
    for (const auto& [id, value] : outputChanges.lastValues())
    {
        {
            const std::scoped_lock lock (hostLock);

            // Reports for ids outside shadow, such as the program parameter, are neither shown nor
            // passed to the controller.
            if (shadow.count (id) == 0)
                continue;

            shadow[id] = value;
        }

        // The controller is updated outside the lock, in case it calls back into performEdit,
        // which takes the lock.
        controller->setParamNormalized (id, value);
    }
}

std::map<ParamID, ParamValue> Instance::hostView()
{
    const std::scoped_lock lock (hostLock);
    // A copy is returned, so the caller iterates without holding the lock.
    return shadow;
}

ParamValue Instance::controllerPosition (ParamID id) const { return controller->getParamNormalized (id); }

std::string Instance::shownText (ParamID id) const
{
    Vst::String128 text {};
    // The text is for the controller's current position, not the one in shadow.
    check (controller->getParamStringByValue (id, controller->getParamNormalized (id), text), "asking for a value's text");
    return toAscii (text);
}

//==============================================================================
// The edit reaches the processor at the next block; the host shows it at once.
tresult PLUGIN_API Instance::performEdit (ParamID id, ParamValue value)
{
    const std::scoped_lock lock (hostLock);

    // Only parameters in shadow are taken, so edits to the program parameter are dropped. The
    // answer is kResultOk either way.
    if (shadow.count (id) != 0)
    {
        shadow[id] = value;
        nextBlockChanges.add (id, value);
    }

    return kResultOk;
}

tresult PLUGIN_API Instance::restartComponent (int32 flags)
{
    // Only kParamValuesChanged leads to any action; every other flag is accepted and ignored.
    if ((flags & Vst::kParamValuesChanged) != 0)
        readBackFromController();

    return kResultOk;
}

// Every value that differs from what the host shows is shown and sent to the processor.
void Instance::readBackFromController()
{
    // This iterates over a copy of shadow, so the controller is asked without the lock held. The
    // lock is taken only to store a value that differs exactly.
    for (const auto& [id, shown] : hostView())
    {
        const auto value = controller->getParamNormalized (id);

        if (value != shown)
        {
            const std::scoped_lock lock (hostLock);
            shadow[id] = value;
            nextBlockChanges.add (id, value);
        }
    }
}

tresult PLUGIN_API Instance::queryInterface (const TUID requested, void** object)
{
    return answerFor<Vst::IComponentHandler> (this, requested, object);
}

//==============================================================================
float savedValue (const std::vector<char>& state, const std::string& identifier)
{
    // The first match of this text in the raw state bytes is used. The value runs to the next
    // quote and is parsed by strtof, which gives 0 for text it cannot read. For example, <PARAM
    // id="mix" value="0.6" gives 0.6f.
    const auto key = "<PARAM id=\"" + identifier + "\" value=\"";
    const auto at = std::search (state.begin(), state.end(), key.begin(), key.end());

    if (at == state.end())
        throw std::runtime_error ("the saved state holds no value for " + identifier);

    const std::string text (at + static_cast<std::ptrdiff_t> (key.size()), std::find (at + static_cast<std::ptrdiff_t> (key.size()), state.end(), '"'));
    return std::strtof (text.c_str(), nullptr);
}
} // namespace tolvane::vst3host
