#include "PluginProcessor.h"

#include "ExactDefaults.h"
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
//==============================================================================
// The parameters, in the host's order. A null label marks the proportions that show as
// whole percent.
struct ParameterDefinition
{
    std::string_view id;
    const char* name;
    float min, max, step, skew, defaultValue;
    const char* label;
};

constexpr const char* kPercent = nullptr;

constexpr std::array<ParameterDefinition, TolvaneProcessor::numParameters> kParameters { {
    { "mix",         "Mix",            0.0f,     1.0f,     0.001f, 1.0f, 0.35f,   kPercent },
    { "decay",       "Reverb Decay",   0.0f,     1.0f,     0.001f, 1.0f, 0.55f,   kPercent },
    { "tension",     "Spring Tension", 0.0f,     1.0f,     0.001f, 1.0f, 0.5f,    kPercent },
    { "wobbleDepth", "Wobble Depth",   0.0f,     1.0f,     0.001f, 1.0f, 0.4f,    kPercent },
    { "wobbleRate",  "Wobble Rate",    0.05f,    12.0f,    0.01f,  0.4f, 0.8f,    "Hz" },
    { "springDamp",  "Spring Damp",    800.0f,   12000.0f, 1.0f,   0.4f, 3500.0f, "Hz" },
    { "delayTime",   "Delay Time",     20.0f,    2000.0f,  1.0f,   0.4f, 375.0f,  "ms" },
    { "delayFb",     "Delay Feedback", 0.0f,     1.15f,    0.001f, 1.0f, 0.4f,    kPercent },
    { "delayMix",    "Delay Mix",      0.0f,     1.0f,     0.001f, 1.0f, 0.3f,    kPercent },
    { "drive",       "Brask Drive",    0.0f,     1.0f,     0.001f, 1.0f, 0.3f,    kPercent },
    { "lowCut",      "Low Cut",        20.0f,    1000.0f,  1.0f,   0.4f, 80.0f,   "Hz" },
    { "highCut",     "High Cut",       1000.0f,  20000.0f, 1.0f,   0.4f, 9000.0f, "Hz" },
    { "outGain",     "Output",         -24.0f,   12.0f,    0.1f,   1.0f, 0.0f,    "dB" },
} };

// Position of a parameter in the table; a name that is not there fails to compile.
constexpr size_t indexOf (std::string_view id)
{
    for (size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].id == id)
            return i;

    throw std::logic_error ("unknown parameter");
}

namespace param
{
    constexpr size_t mix = indexOf ("mix");
    constexpr size_t decay = indexOf ("decay");
    constexpr size_t tension = indexOf ("tension");
    constexpr size_t wobbleDepth = indexOf ("wobbleDepth");
    constexpr size_t wobbleRate = indexOf ("wobbleRate");
    constexpr size_t springDamp = indexOf ("springDamp");
    constexpr size_t delayTime = indexOf ("delayTime");
    constexpr size_t delayFb = indexOf ("delayFb");
    constexpr size_t delayMix = indexOf ("delayMix");
    constexpr size_t drive = indexOf ("drive");
    constexpr size_t lowCut = indexOf ("lowCut");
    constexpr size_t highCut = indexOf ("highCut");
    constexpr size_t outGain = indexOf ("outGain");
} // namespace param

// Table positions sorted by identifier, the order in which the framework keeps them.
const std::array<size_t, TolvaneProcessor::numParameters>& parametersByIdentifier()
{
    static const auto order = []
    {
        std::array<size_t, TolvaneProcessor::numParameters> positions {};
        std::iota (positions.begin(), positions.end(), size_t { 0 });
        std::sort (positions.begin(), positions.end(), [] (size_t a, size_t b) { return kParameters[a].id < kParameters[b].id; });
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

std::unique_ptr<juce::AudioParameterFloat> makeParameter (const ParameterDefinition& definition)
{
    auto attributes = juce::AudioParameterFloatAttributes();

    if (definition.label == kPercent)
        attributes = attributes.withStringFromValueFunction (percentText)
                               .withValueFromStringFunction (percentValue);
    else
        attributes = attributes.withLabel (definition.label);

    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { toJuceString (definition.id), 1 },
        definition.name,
        juce::NormalisableRange<float> { definition.min, definition.max, definition.step, definition.skew },
        definition.defaultValue,
        attributes);
}

//==============================================================================
// The factory presets: plain values in the parameter table's order.
struct PresetRow
{
    const char* name;
    std::array<float, TolvaneProcessor::numParameters> values;
};

// clang-format off
const std::array<PresetRow, 9> kFactoryPresets { {
    //                        mix   decay tension depth rate  damp     time    fb    dlyMix drive lowCut  highCut   out
    { "Init",               { 0.35f, 0.55f, 0.5f,  0.4f,  0.8f,  3500.0f, 375.0f, 0.4f,  0.3f,  0.3f,  80.0f,  9000.0f,  0.0f } },
    { "Skank Spring",       { 0.28f, 0.35f, 0.78f, 0.2f,  1.0f,  6500.0f, 180.0f, 0.18f, 0.12f, 0.2f,  140.0f, 11000.0f, 0.0f } },
    { "One Drop Tank",      { 0.4f,  0.55f, 0.5f,  0.45f, 0.75f, 3500.0f, 300.0f, 0.15f, 0.1f,  0.3f,  90.0f,  8000.0f,  0.0f } },
    { "Boing Spring",       { 0.45f, 0.7f,  0.88f, 0.9f,  1.6f,  5000.0f, 250.0f, 0.3f,  0.2f,  0.4f,  110.0f, 9000.0f,  0.0f } },
    { "Brask Echo Chamber", { 0.45f, 0.6f,  0.45f, 0.5f,  0.6f,  3000.0f, 500.0f, 0.75f, 0.5f,  0.5f,  100.0f, 4500.0f,  0.0f } },
    { "Deep Brask Cavern",  { 0.55f, 0.9f,  0.4f,  0.6f,  0.5f,  2200.0f, 666.0f, 0.7f,  0.45f, 0.55f, 80.0f,  3500.0f,  0.0f } },
    { "Brask Siren",        { 0.5f,  0.8f,  0.6f,  0.7f,  2.2f,  4000.0f, 350.0f, 1.05f, 0.4f,  0.6f,  100.0f, 5000.0f,  -3.0f } },
    { "Vocal Throw",        { 0.32f, 0.5f,  0.5f,  0.3f,  0.9f,  4500.0f, 444.0f, 0.55f, 0.35f, 0.35f, 120.0f, 7000.0f,  0.0f } },
    { "Steppers Wash",      { 0.5f,  0.8f,  0.55f, 0.55f, 0.7f,  2800.0f, 250.0f, 0.45f, 0.3f,  0.45f, 90.0f,  5500.0f,  0.0f } },
} };
// clang-format on

//==============================================================================
// The small differences between the two channels that give the stereo image.
struct ChannelConstants
{
    float tensionOffset;
    float wobbleRateFactor;
    float echoTimeFactor;
};

constexpr std::array<ChannelConstants, 2> kChannels { {
    { 0.0f, 1.0f, 0.997f },
    { 0.02f, 1.07f, 1.0f },
} };

constexpr double kTailSeconds = 6.0;
constexpr double kEchoMemorySeconds = 2.5;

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

// A non-finite sample would enter the feedback loops and stay there for good.
float finiteOrSilence (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

//==============================================================================
// Settings shared by both channels, made once per block.
struct TolvaneProcessor::BlockSettings
{
    float loopFeedback, depth, echoFeedback, echoDrive, echoLowCut, echoHighCut;
    float mix, dryGain, delayMix, gain;
};

TolvaneProcessor::TolvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createLayout())
{
    buildPresets();

    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        tolvane::holdExactDefault (apvts, toJuceString (kParameters[i].id), kParameters[i].defaultValue);
        parameterValues[i] = apvts.getRawParameterValue (toJuceString (kParameters[i].id));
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

void TolvaneProcessor::buildPresets()
{
    const auto makePreset = [] (const PresetRow& row)
    {
        Preset preset { row.name, {} };

        for (size_t i = 0; i < kParameters.size(); ++i)
            preset.values.emplace_back (toJuceString (kParameters[i].id), row.values[i]);

        return preset;
    };

    std::vector<Preset> built;

    for (const auto& row : kFactoryPresets)
        built.push_back (makePreset (row));

    presets = std::move (built);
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
int TolvaneProcessor::getNumPrograms() { return static_cast<int> (presets.size()); }

int TolvaneProcessor::getCurrentProgram() { return currentProgram.load (std::memory_order_relaxed); }

void TolvaneProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram.store (index, std::memory_order_relaxed);

    for (const auto& [id, value] : presets[static_cast<size_t> (index)].values)
    {
        if (auto* parameter = apvts.getParameter (id))
        {
            const auto normalised = parameter->convertTo0to1 (value);
            parameter->setValue (normalised);
            parameter->sendValueChangedMessageToListeners (normalised);
        }
    }
}

const juce::String TolvaneProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return presets[static_cast<size_t> (index)].name;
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
        const auto id = toJuceString (kParameters[i].id);

        if (! restored.getChildWithProperty (idProperty, id).isValid())
        {
            const auto value = static_cast<double> (parameterValues[i]->load());
            restored.appendChild (juce::ValueTree (entryType, { { idProperty, id }, { valueProperty, value } }), nullptr);
        }
    }
}

//==============================================================================
void TolvaneProcessor::prepareToPlay (double sampleRate, int)
{
    const auto echoLength = tolvane::delayLineLength (kEchoMemorySeconds, sampleRate);

    for (size_t ch = 0; ch < kChannels.size(); ++ch)
    {
        springs[ch].prepare (sampleRate);
        echoes[ch].prepare (sampleRate, echoLength);
        outLowCut[ch].prepare (sampleRate);
        outHighCut[ch].prepare (sampleRate);
    }
}

void TolvaneProcessor::releaseResources() {}

TolvaneProcessor::Snapshot TolvaneProcessor::readParameters() const noexcept
{
    Snapshot values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameterValues[i]->load (std::memory_order_relaxed);

    return values;
}

void TolvaneProcessor::configureChannel (size_t channel, const Snapshot& p, const BlockSettings& block) noexcept
{
    const auto& constants = kChannels[channel];
    const auto t = tolvane::clamp (p[param::tension] + constants.tensionOffset, 0.0f, 1.0f);

    auto& spring = springs[channel];
    spring.feedback = block.loopFeedback;

    for (auto& stage : spring.dispersion)
        stage.coefficient = 0.5f + 0.42f * t;

    spring.baseDelayMs = 65.0f - 40.0f * t;
    spring.modDepth = block.depth;
    spring.lfo.setRate (constants.wobbleRateFactor * p[param::wobbleRate]);
    spring.damping.setCutoff (p[param::springDamp]);

    auto& echo = echoes[channel];
    echo.delayMs = tolvane::clamp (constants.echoTimeFactor * p[param::delayTime], 5.0f, 2400.0f);
    echo.feedback = block.echoFeedback;
    echo.driveGain = block.echoDrive;
    echo.highCutFilter.setCutoff (block.echoHighCut);
    echo.lowCutFilter.setCutoff (block.echoLowCut);

    outLowCut[channel].setCutoff (p[param::lowCut]);
    outHighCut[channel].setCutoff (p[param::highCut]);
}

void TolvaneProcessor::processChannel (size_t channel, float* samples, int numSamples, const BlockSettings& block) noexcept
{
    auto& echo = echoes[channel];
    auto& spring = springs[channel];
    auto& lowCut = outLowCut[channel];
    auto& highCut = outHighCut[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = finiteOrSilence (samples[i]);
        const auto e = echo.processSample (x);
        const auto s = spring.processSample (x + block.delayMix * e);
        const auto w = s + (block.delayMix * e) * 0.5f;
        const auto l = lowCut.process (w);
        const auto wet = highCut.process (w - l);
        samples[i] = (x * block.dryGain + wet * block.mix) * block.gain;
    }
}

void TolvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto p = readParameters();
    const auto outGain = p[param::outGain];
    const auto gain = outGain > -100.0f ? std::pow (10.0f, outGain * 0.05f) : 0.0f;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0)
        return;

    const auto lowCut = p[param::lowCut];
    const auto highCut = p[param::highCut];

    const BlockSettings block {
        0.55f + 0.43f * tolvane::clamp (p[param::decay], 0.0f, 1.0f),
        tolvane::clamp (p[param::wobbleDepth], 0.0f, 1.0f),
        tolvane::clamp (p[param::delayFb], 0.0f, 1.15f),
        1.0f + 3.0f * tolvane::clamp (p[param::drive], 0.0f, 1.0f),
        lowCut < 120.0f ? 120.0f : lowCut,
        highCut > 6000.0f ? 6000.0f : highCut,
        p[param::mix],
        1.0f - p[param::mix],
        p[param::delayMix],
        gain,
    };

    const auto processedChannels = numChannels == 1 ? size_t { 1 } : kChannels.size();

    for (size_t ch = 0; ch < processedChannels; ++ch)
    {
        configureChannel (ch, p, block);
        processChannel (ch, buffer.getWritePointer (static_cast<int> (ch)), numSamples, block);
    }

    for (auto ch = static_cast<int> (processedChannels); ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvaneProcessor();
}
