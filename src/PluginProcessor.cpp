#include "PluginProcessor.h"

#include "ExactDefaults.h"
#include "FiniteParameter.h"
#include "PluginEditor.h"
#include "SavedState.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>

namespace
{
using tolvane::kNumParameters;
using tolvane::kParameters;

// Table positions sorted by identifier, the order in which the framework keeps them.
const std::array<size_t, kNumParameters>& parametersByIdentifier()
{
    static const auto order = []
    {
        std::array<size_t, kNumParameters> positions {};
        std::iota (positions.begin(), positions.end(), size_t { 0 });
        std::sort (positions.begin(), positions.end(), [] (size_t a, size_t b)
            { return kParameters[a].identifier < kParameters[b].identifier; });
        return positions;
    }();

    return order;
}

juce::String toJuceString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

// Whole percent, halves to even, never shortened: 0.35 shows as "35 %".
juce::String percentText (float value, int /*maximumLength*/)
{
    const auto percent = std::nearbyint (value * 100.0f);

    // A host may hand over a NaN, and casting it, or anything beyond int's range, is undefined.
    if (! (std::abs (percent) <= 1.0e9f))
        return "-- %";

    return juce::String (static_cast<int> (percent)) + " %";
}

// Reads what percentText writes, so that a typed "35 %" or "35" gives 0.35.
std::optional<float> percentValue (std::string_view text)
{
    if (const auto percent = tolvane::typedNumber (text, "%"))
        return *percent / 100.0f;

    return {};
}

// The decimals a value shows: as many as its step has ("0.01" shows two), none for a whole step.
int decimalPlacesOf (float step)
{
    int places = 0;

    for (auto scaled = static_cast<double> (step); places < 7 && std::abs (scaled - std::round (scaled)) > 1.0e-6; scaled *= 10.0)
        ++places;

    return places;
}

// A plain value with its step's decimals ("375", "-3.0", "0.80"), cut to the host's length.
tolvane::FiniteParameter::TextOfValue plainText (float step)
{
    return [places = decimalPlacesOf (step)] (float value, int maximumLength)
    {
        const auto text = juce::String (value, places);
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    };
}

// Reads a plain value typed with or without its unit: "444" or "444 ms".
tolvane::FiniteParameter::ValueOfText plainValue (std::string_view unit)
{
    return [unit] (std::string_view text) { return tolvane::typedNumber (text, unit); };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const tolvane::ParameterInfo& definition)
{
    const auto isPercent = definition.unit == tolvane::kPercent;

    return std::make_unique<tolvane::FiniteParameter> (juce::ParameterID { toJuceString (definition.identifier), 1 },
        definition.name,
        juce::NormalisableRange<float> { definition.min, definition.max, definition.step, definition.skew },
        definition.defaultValue,
        isPercent ? juce::String() : juce::String (definition.unit),
        isPercent ? tolvane::FiniteParameter::TextOfValue (percentText) : plainText (definition.step),
        isPercent ? tolvane::FiniteParameter::ValueOfText (percentValue) : plainValue (definition.unit));
}

//==============================================================================
constexpr double kTailSeconds = 6.0;

} // namespace

//==============================================================================
TolvaneProcessor::TolvaneProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "PARAMS", createLayout())
{
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        const auto id = toJuceString (kParameters[i].identifier);
        tolvane::holdExactDefault (apvts, id, kParameters[i].defaultValue);
        parameters[i] = apvts.getParameter (id);
        parameterValues[i] = apvts.getRawParameterValue (id);
    }
}

TolvaneProcessor::~TolvaneProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TolvaneProcessor::createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& definition : kParameters)
        parameters.push_back (makeParameter (definition));

    return { parameters.begin(), parameters.end() };
}

juce::RangedAudioParameter& TolvaneProcessor::parameter (tolvane::ParameterId id) const noexcept
{
    return *parameters[tolvane::indexOf (id)];
}

//==============================================================================
const juce::String TolvaneProcessor::getName() const { return "Tolvane"; }

double TolvaneProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool TolvaneProcessor::acceptsMidi() const { return false; }
bool TolvaneProcessor::producesMidi() const { return false; }
bool TolvaneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TolvaneProcessor::createEditor() { return new TolvaneEditor (*this); }
bool TolvaneProcessor::hasEditor() const { return true; }

bool TolvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
int TolvaneProcessor::getNumPrograms() { return static_cast<int> (tolvane::kFactoryPresets.size()); }

int TolvaneProcessor::getCurrentProgram() { return currentProgram.load (std::memory_order_relaxed); }

void TolvaneProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    // A program chosen after a restore wins over it.
    restoredAfterProgram.store (false);
    currentProgram.store (index, std::memory_order_relaxed);

    const auto& values = tolvane::kFactoryPresets[static_cast<size_t> (index)].values;

    for (size_t i = 0; i < kNumParameters; ++i)
    {
        const auto normalised = parameters[i]->convertTo0to1 (values[i]);
        parameters[i]->setValue (normalised);
        parameters[i]->sendValueChangedMessageToListeners (normalised);
    }

    programEditsUnsettled.store (true);
}

const juce::String TolvaneProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return tolvane::kFactoryPresets[static_cast<size_t> (index)].name;
}

void TolvaneProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void TolvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TolvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = tolvane::state::read (data, sizeInBytes, apvts.state.getType(),
        [this] (juce::ValueTree& tree)
        {
            removeEntriesWithoutANumber (tree);
            appendUnnamedParameters (tree);
        });

    if (restored.isValid())
    {
        apvts.replaceState (restored);
        keepRestoredOverProgram();
    }
}

// An entry that names a parameter but holds no number (NaN, infinity, junk, an empty or
// missing value) is ignored as if the block did not hold it: its parameter keeps its value,
// and the junk is never saved back. The framework would read junk as 0 and set a missing
// value to the default. Once this and appendUnnamedParameters have run, every entry the
// framework binds to a parameter holds a number, so the tree saves as it stands.
void TolvaneProcessor::removeEntriesWithoutANumber (juce::ValueTree& restored) const
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    for (auto i = restored.getNumChildren(); --i >= 0;)
    {
        const auto entry = restored.getChild (i);

        if (apvts.getParameter (entry[idProperty].toString()) != nullptr
            && ! tolvane::state::numberIn (entry[valueProperty].toString().toStdString()))
            restored.removeChild (i, nullptr);
    }
}

// A block that names only some parameters changes only those. The tree needs an entry for
// every parameter, and an entry the framework adds itself would reset its parameter to
// the default, so the others are appended here, in the framework's order, holding the
// values they have now. This is a snapshot: automation of an unnamed parameter that lands
// between it and replaceState is undone until the host sends its next value. Closing that
// gap would need the host's automation and the restore to take turns, which the framework
// gives no way to do; hosts restore a project before they play it.
void TolvaneProcessor::appendUnnamedParameters (juce::ValueTree& restored) const
{
    static const juce::Identifier entryType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    for (const auto i : parametersByIdentifier())
    {
        const auto id = toJuceString (kParameters[i].identifier);

        if (! restored.getChildWithProperty (idProperty, id).isValid())
        {
            const auto value = static_cast<double> (parameterValues[i]->load());
            restored.appendChild (juce::ValueTree (entryType, { { idProperty, id }, { valueProperty, value } }), nullptr);
        }
    }
}

// Reopening a project, Ardour chooses the project's last program again before it restores
// the project's state, and applies the edits the program change sent at its next process
// call, over the restored values. So a restore that follows such edits is kept for the
// next block, which puts it back wherever they landed.
void TolvaneProcessor::keepRestoredOverProgram() noexcept
{
    if (! programEditsUnsettled.load())
        return;

    for (size_t i = 0; i < kNumParameters; ++i)
        restoredPositions[i].store (parameters[i]->getValue(), std::memory_order_relaxed);

    restoredAfterProgram.store (true);
}

//==============================================================================
void TolvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void TolvaneProcessor::releaseResources() {}

// Hosts reset where the audio jumps; the tails stop there.
void TolvaneProcessor::reset() { engine.reset(); }

tolvane::Params TolvaneProcessor::readParameters() const noexcept
{
    tolvane::Params params;

    for (size_t i = 0; i < kNumParameters; ++i)
        params.*kParameters[i].setting = parameterValues[i]->load (std::memory_order_relaxed);

    return params;
}

// After a program change, the first block tells the host every parameter's value once
// more. Off its message thread the VST3 wrapper holds the program's edits, one value per
// parameter, and sends them after the next block, even where the host has set a value or
// restored a state since; the values told here take their place, so that the host hears
// last what this block plays. (The host's automation reaches the listeners from this thread
// too.) Where the host has already applied the program's edits over a restored state, the
// restored positions come back first.
void TolvaneProcessor::settleProgramEdits()
{
    if (! programEditsUnsettled.exchange (false))
        return;

    const auto reapplyRestored = restoredAfterProgram.exchange (false);
    const auto program = static_cast<size_t> (currentProgram.load (std::memory_order_relaxed));
    const auto& values = tolvane::kFactoryPresets[program].values;

    for (size_t i = 0; i < kNumParameters; ++i)
    {
        auto& parameter = *parameters[i];

        if (reapplyRestored && parameter.getValue() == parameter.convertTo0to1 (values[i]))
            parameter.setValue (restoredPositions[i].load (std::memory_order_relaxed));

        parameter.sendValueChangedMessageToListeners (parameter.getValue());
    }
}

void TolvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    settleProgramEdits();
    engine.setParams (readParameters());
    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void TolvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    settleProgramEdits();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvaneProcessor();
}
