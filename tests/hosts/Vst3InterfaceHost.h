#pragma once

// A VST3 host made of the SDK's interfaces and nothing else. It loads the built bundle
// through SharedLibrary.h and drives the plug-in's component and controller call for call as
// Ardour 7 does: the plug-in's own parameter edits (performEdit) and the changes it reports
// after a block are queued and reach the processor at the next process call, a restart with
// kParamValuesChanged reads every value back from the controller, and a factory program is
// chosen through the controller's program-change parameter. The framework's own VST3 hosting
// cannot repeat such a sequence: it restores a state in one call and never chooses a program
// right before it.

#include "SharedLibrary.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// The SDK's interfaces have no virtual destructors: an object is released through its
// reference count, never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace tolvane::vst3host
{
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// The host's objects live as long as the plug-ins they are handed to: their reference
// counts are kept only for the plug-in's sake.
#define TOLVANE_HOST_OWNED_REFCOUNT                              \
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } \
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

// The points of one parameter within one block; a point at an offset already held replaces it.
class ParameterQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParameterQueue (ParamID parameter) :
        id (parameter) {}

    ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, ParamValue value, Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override;
    TOLVANE_HOST_OWNED_REFCOUNT

private:
    ParamID id;
    std::vector<std::pair<Steinberg::int32, ParamValue>> points;
};

class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override;
    TOLVANE_HOST_OWNED_REFCOUNT

    void add (ParamID id, ParamValue value);
    // Each parameter's last point.
    std::map<ParamID, ParamValue> lastValues();
    void clear() { queues.clear(); }

private:
    std::vector<ParameterQueue> queues;
};

class HostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** object) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override;
    TOLVANE_HOST_OWNED_REFCOUNT
};

// The built bundle's library (the file in the bundle's folder for this processor), loaded
// once per process.
class Module
{
public:
    explicit Module (const std::string& library);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }
    const Steinberg::TUID& effectClass() const { return audioEffectClass; }

private:
    hosts::SharedLibrary library;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID audioEffectClass {};
};

// One plug-in instance with its component, processor and controller connected, set up for
// stereo at 32-bit float, active and processing.
class Instance final : public Steinberg::Vst::IComponentHandler
{
public:
    Instance (const Module& module, double sampleRate, int blockSize);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    ParamID parameterTitled (const std::string& title) const;
    // The controller's position for a typed text, as a host's text field asks for it.
    ParamValue positionForText (ParamID id, const std::string& text);

    // What the host's program list does: the processor hears the program-change parameter
    // at the next block, the controller at once.
    void chooseProgram (int index);
    // What the host's generic control does.
    void setParameter (ParamID id, ParamValue position);
    // What reopening a project does with the saved block: component first, then controller.
    void restore (const std::vector<char>& state);
    std::vector<char> saveState();
    // The component alone reads a state from the host's own stream; its answer.
    Steinberg::tresult setComponentState (Steinberg::IBStream& stream);

    // Processing stopped, set up again with this largest block, and started again; the
    // plug-in's answer to setupProcessing.
    Steinberg::tresult setUpAgain (int maxSamplesPerBlock);
    // One stereo block of any length from the host's own buffers, with the automation queued
    // since the last block; the plug-in's answer.
    Steinberg::tresult process (float* const* inputs, float* const* outputs, int numSamples);
    // What a host's automation lane does: the processor hears the value at the next block,
    // and the controller is told, as hosts do, right away.
    void automate (ParamID id, ParamValue position);
    // The controller's answer to a typed text, and the position it gives when it takes it.
    Steinberg::tresult readTypedText (ParamID id, const std::string& text, ParamValue& position);

    // One block of silence, then what the host does with the changes the plug-in reported.
    void processBlock();

    // The host's view of each parameter: what it shows and sends.
    std::map<ParamID, ParamValue> hostView();
    ParamValue controllerPosition (ParamID id) const;
    // The controller's text for the parameter's current position, as a host's control shows it.
    std::string shownText (ParamID id) const;

    // IComponentHandler, as Ardour answers it.
    Steinberg::tresult PLUGIN_API beginEdit (ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** object) override;
    TOLVANE_HOST_OWNED_REFCOUNT

private:
    Steinberg::tresult process (float* const* inputs, float* const* outputs, int numSamples, ParameterChanges& outputChanges);
    void connectComponentAndController();
    void findParameters();
    void readBackFromController();

    HostApplication hostApplication;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    int blockSize;
    double rate;

    std::map<std::string, ParamID> titles;
    ParamID programParameter = Steinberg::Vst::kNoParamId;
    int numPrograms = 0;

    // The controller may restart the component from the framework's own message thread.
    std::mutex hostLock;
    std::map<ParamID, ParamValue> shadow;
    ParameterChanges nextBlockChanges;
};

#undef TOLVANE_HOST_OWNED_REFCOUNT

// The plain value that a saved block of Tolvane's holds for a parameter identifier, read
// from its text.
float savedValue (const std::vector<char>& state, const std::string& identifier);
} // namespace tolvane::vst3host

#pragma GCC diagnostic pop
