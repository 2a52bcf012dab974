#pragma once

// What the engine takes from its host once per block: the plain values of the thirteen
// parameters, in their units (proportions, Hz, ms, dB), as the host sees them. On its own,
// so that the parameter table and the editor know the values without the engine.

#include <cmath>

namespace tolvane
{

struct Params
{
    float mix = 0.0f;
    float decay = 0.0f;
    float tension = 0.0f;
    float wobbleDepth = 0.0f;
    float wobbleRate = 0.0f;
    float springDamp = 0.0f;
    float delayTime = 0.0f;
    float delayFb = 0.0f;
    float delayMix = 0.0f;
    float drive = 0.0f;
    float lowCut = 0.0f;
    float highCut = 0.0f;
    float outGain = 0.0f;
};

// Each setting of `incoming` that is a finite number, and `held`'s where it is not: a host
// or a modulator may send NaN or an infinity, which would stay in the chain's feedback
// loops, or silence them, long after the setting is finite again.
inline Params finiteOrHeld (const Params& incoming, const Params& held) noexcept
{
    const auto pick = [] (float value, float fallback) { return std::isfinite (value) ? value : fallback; };

    return { pick (incoming.mix, held.mix),
        pick (incoming.decay, held.decay),
        pick (incoming.tension, held.tension),
        pick (incoming.wobbleDepth, held.wobbleDepth),
        pick (incoming.wobbleRate, held.wobbleRate),
        pick (incoming.springDamp, held.springDamp),
        pick (incoming.delayTime, held.delayTime),
        pick (incoming.delayFb, held.delayFb),
        pick (incoming.delayMix, held.delayMix),
        pick (incoming.drive, held.drive),
        pick (incoming.lowCut, held.lowCut),
        pick (incoming.highCut, held.highCut),
        pick (incoming.outGain, held.outGain) };
}

} // namespace tolvane
