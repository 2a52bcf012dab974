#pragma once

// What the tests of the built CLAP share, without the framework: they run in the sanitizer
// build too, against its sanitized CLAP. The parameters as the CLAP shows them, the audio
// checks, the streams of broken hosts and a fixture with a fresh host for every test.

#include "BuiltArtefacts.h"
#include "ClapHost.h"
#include "Parameters.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::hosts::clap
{
inline constexpr auto kClapId = "audio.tolvane.tolvane";
inline constexpr double kClapSampleRate = 48000.0;

inline const ParameterInfo& infoOf (std::string_view identifier)
{
    for (const auto& info : kParameters)
        if (info.identifier == identifier)
            return info;

    throw std::runtime_error ("no parameter " + std::string (identifier));
}

// Hosts save automation by these ids: the identifier's hash as the framework's VST3 wrapper
// makes its ids (31 h + c over its characters), written out here so that the ids a saved
// project holds are pinned, whatever the framework does.
inline clap_id clapIdOf (const ParameterInfo& info)
{
    uint32_t hash = 0;

    for (const auto c : info.identifier)
        hash = 31u * hash + static_cast<uint32_t> (static_cast<unsigned char> (c));

    return static_cast<clap_id> (hash);
}

// The CLAP's 0 to 1 scale is the knob's travel: a skewed range's position.
inline double positionOf (const ParameterInfo& info, double plain)
{
    const auto proportion = (plain - static_cast<double> (info.min)) / static_cast<double> (info.max - info.min);
    return std::pow (proportion, static_cast<double> (info.skew));
}

inline float plainAt (const ParameterInfo& info, double position)
{
    const auto plain = static_cast<double> (info.min)
                       + static_cast<double> (info.max - info.min) * std::pow (position, 1.0 / static_cast<double> (info.skew));
    const auto step = static_cast<double> (info.step);
    return static_cast<float> (static_cast<double> (info.min) + step * std::round ((plain - static_cast<double> (info.min)) / step));
}

inline std::vector<ParameterChange> everyParameterAt (double position)
{
    std::vector<ParameterChange> changes;

    for (const auto& info : kParameters)
        changes.push_back ({ clapIdOf (info), position });

    return changes;
}

//==============================================================================
inline int frames (double seconds)
{
    return static_cast<int> (std::lround (seconds * kClapSampleRate));
}

// A stereo burst that fades out: two tones a fifth apart, one per channel, so that the
// echo and the springs get something to repeat.
inline PlanarAudio toneBurst (int numFrames)
{
    PlanarAudio audio (2, std::vector<float> (static_cast<size_t> (numFrames)));
    constexpr double pi = 3.14159265358979323846;

    for (size_t ch = 0; ch < audio.size(); ++ch)
        for (size_t i = 0; i < audio[ch].size(); ++i)
        {
            const auto t = static_cast<double> (i) / kClapSampleRate;
            const auto envelope = std::exp (-6.0 * static_cast<double> (i) / static_cast<double> (numFrames));
            audio[ch][i] = static_cast<float> (0.5 * envelope * std::sin (2.0 * pi * (ch == 0 ? 220.0 : 330.0) * t));
        }

    return audio;
}

// Whether two renders hold the same bits from frame `start` up to `end`.
inline bool sameBitsBetween (const PlanarAudio& a, const PlanarAudio& b, size_t start, size_t end)
{
    for (size_t ch = 0; ch < a.size(); ++ch)
        if (std::memcmp (a[ch].data() + start, b[ch].data() + start, (end - start) * sizeof (float)) != 0)
            return false;

    return true;
}

inline bool allFinite (const PlanarAudio& audio)
{
    return std::all_of (audio.begin(), audio.end(), [] (const auto& channel)
        { return std::all_of (channel.begin(), channel.end(), [] (float x)
              { return std::isfinite (x); }); });
}

inline bool allZero (const PlanarAudio& audio)
{
    return std::all_of (audio.begin(), audio.end(), [] (const auto& channel)
        { return std::all_of (channel.begin(), channel.end(), [] (float x)
              { return x == 0.0f; }); });
}

//==============================================================================
// Streams of broken or hostile hosts.
inline StateStream readsReportingMore()
{
    StateStream stream;
    stream.readReportsMore = true;
    return stream;
}

inline StateStream endlessStream()
{
    StateStream stream;
    stream.endless = true;
    return stream;
}

inline StateStream writesReturning (int64_t result)
{
    StateStream stream;
    stream.writeReturns = result;
    return stream;
}

inline StateStream writesReportingMore()
{
    StateStream stream;
    stream.writeReportsMore = true;
    return stream;
}

// Every parameter's text as the CLAP shows it, in the table's order.
inline std::vector<std::string> textsOf (const ClapInstance& instance)
{
    std::vector<std::string> texts;

    for (const auto& info : kParameters)
        texts.push_back (instance.valueText (clapIdOf (info), instance.value (clapIdOf (info))));

    return texts;
}

//==============================================================================
// A fresh host for every test, which opens the CLAP and, after the test's instances are
// gone, expects no report that either side broke the protocol.
class ClapPluginFixture : public testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_THAT (host.misbehaviourReports(), testing::IsEmpty());
    }

    std::unique_ptr<ClapInstance> makeInstance()
    {
        return std::make_unique<ClapInstance> (library, host, kClapId);
    }

    ClapLibrary library { TOLVANE_ARTEFACT (TOLVANE_CLAP_FILE) };
    ClapHost host;
};
} // namespace tolvane::hosts::clap
