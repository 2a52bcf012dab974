#pragma once

// What the engine takes from its host once per block: the plain values of the thirteen
// parameters, in their units (proportions, Hz, ms, dB), as the host sees them. On its own,
// so that the parameter table and the editor know the values without the engine.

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

} // namespace tolvane
