#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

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
        std::sort (positions.begin(), positions.end(), [] (size_t a, size_t b) { return kParameters[a].identifier < kParameters[b].identifier; });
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
    return juce::String (static_cast<int> (percent)) + " %";
}

// Reads what percentText writes, so that a typed "35 %" or "35" gives 0.35.
float percentValue (const juce::String& text)
{
    return text.getFloatValue() / 100.0f;
}

std::unique_ptr<juce::AudioParameterFloat> makeParameter (const tolvane::ParameterInfo& definition)
{
    auto attributes = juce::AudioParameterFloatAttributes();

    if (definition.unit == tolvane::kPercent)
        attributes = attributes.withStringFromValueFunction (percentText)
                               .withValueFromStringFunction (percentValue);
    else
        attributes = attributes.withLabel (definition.unit);

    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { toJuceString (definition.identifier), 1 },
        definition.name,
        juce::NormalisableRange<float> { definition.min, definition.max, definition.step, definition.skew },
        definition.defaultValue,
        attributes);
}

//==============================================================================
constexpr double kTailSeconds = 6.0;

//==============================================================================
// The plug-in's own state is two elements deep and declares no document type; a deeper
// text could exhaust the stack of the recursive parser, and an entity declaration could
// make it loop forever. Such a text is treated as a damaged block.
constexpr int kMaxStateNesting = 16;

bool startsWith (std::string_view text, size_t at, std::string_view prefix)
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

// Position just past the end of the construct that starts at `at` and ends with
// `terminator`, or npos when it is never closed.
size_t skipPast (std::string_view text, size_t at, std::string_view terminator)
{
    const auto end = text.find (terminator, at);
    return end == std::string_view::npos ? end : end + terminator.size();
}

// Position of the '>' that closes the tag starting at `at`, skipping quoted values.
size_t endOfTag (std::string_view text, size_t at)
{
    char quote = 0;

    for (auto i = at; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            return i;
        }
    }

    return std::string_view::npos;
}

bool isSafeToParse (std::string_view text)
{
    int depth = 0;
    size_t i = 0;

    while ((i = text.find ('<', i)) != std::string_view::npos)
    {
        if (startsWith (text, i, "<!--"))
            i = skipPast (text, i + 4, "-->");
        else if (startsWith (text, i, "<![CDATA["))
            i = skipPast (text, i + 9, "]]>");
        else if (startsWith (text, i, "<?"))
            i = skipPast (text, i + 2, "?>");
        else if (startsWith (text, i, "<!"))
            return false; // a document type, entity or other markup declaration
        else
        {
            const auto closing = startsWith (text, i, "</");
            const auto end = endOfTag (text, i + 1);

            if (end == std::string_view::npos)
                return true; // unterminated: the parser stops here without recursing further

            const auto selfClosing = text[end - 1] == '/';

            if (closing)
                --depth;
            else if (! selfClosing && ++depth > kMaxStateNesting)
                return false;

            i = end + 1;
        }

        if (i == std::string_view::npos)
            return true;
    }

    return true;
}

// The framework's UTF-8 reading trusts a lead byte's count of the bytes that follow it, and
// so reads past the end of malformed text; it also decodes overlong forms, so 0xC0 0xBC
// would reach the parser as a '<' that the byte-level guard above never saw. A saved block
// always holds well-formed UTF-8, so nothing less is accepted.
bool isWellFormedUtf8 (std::string_view text)
{
    size_t i = 0;

    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        size_t following = 0;
        unsigned char lowestSecond = 0x80, highestSecond = 0xbf; // no overlong forms, surrogates or code points above U+10FFFF

        if (lead < 0x80)
            following = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            following = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            following = 2;
            lowestSecond = lead == 0xe0 ? 0xa0 : 0x80;
            highestSecond = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            following = 3;
            lowestSecond = lead == 0xf0 ? 0x90 : 0x80;
            highestSecond = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (following >= text.size() - i)
            return false;

        for (size_t k = 1; k <= following; ++k)
        {
            const auto byte = static_cast<unsigned char> (text[i + k]);

            if (byte < (k == 1 ? lowestSecond : 0x80) || byte > (k == 1 ? highestSecond : 0xbf))
                return false;
        }

        i += following + 1;
    }

    return true;
}

// XML forbids an attribute given twice in one element, but the framework's parser keeps
// both: the restored tree would then read one value and save the other.
bool repeatsAnAttribute (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names; // identifiers are pooled: one address per name

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAnAttribute (child))
            return true;

    return false;
}

// The text of a saved block: magic number, signed length, then at most that many bytes
// of UTF-8, ending early at a zero byte. Empty when the block fails a check.
std::string_view textOfStateBlock (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;

    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto declaredLength = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    const auto available = static_cast<size_t> (std::min (sizeInBytes - 8, declaredLength));
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    return { text, zero != nullptr ? static_cast<size_t> (zero - text) : available };
}

} // namespace

//==============================================================================
TolvaneProcessor::TolvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createLayout())
{
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        const auto id = toJuceString (kParameters[i].identifier);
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

    currentProgram.store (index, std::memory_order_relaxed);

    const auto& values = tolvane::kFactoryPresets[static_cast<size_t> (index)].values;

    for (size_t i = 0; i < kNumParameters; ++i)
    {
        const auto normalised = parameters[i]->convertTo0to1 (values[i]);
        parameters[i]->setValue (normalised);
        parameters[i]->sendValueChangedMessageToListeners (normalised);
    }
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
    const auto text = textOfStateBlock (data, sizeInBytes);

    if (text.empty() || ! isWellFormedUtf8 (text) || ! isSafeToParse (text))
        return;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (repeatsAnAttribute (restored))
        return;

    appendUnnamedParameters (restored);
    apvts.replaceState (restored);
}

// A block that names only some parameters changes only those. The tree needs an entry for
// every parameter, and an entry the framework adds itself would reset its parameter to
// the default, so the others are appended here, in the framework's order, holding the
// values they have now.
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

//==============================================================================
void TolvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void TolvaneProcessor::releaseResources() {}

tolvane::Params TolvaneProcessor::readParameters() const noexcept
{
    tolvane::Params params;

    for (size_t i = 0; i < kNumParameters; ++i)
        params.*kParameters[i].setting = parameterValues[i]->load (std::memory_order_relaxed);

    return params;
}

void TolvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    engine.setParams (readParameters());
    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvaneProcessor();
}
