#pragma once

// Every exposed parameter's id by name: the ids a host automates and a saved state keys its
// values by. The catalogue (catalogue.h) gives each its title, range and default; the effects'
// views (beside each effect in effects/) read their values by these names, and so do the tests, the benchmarks
// and the tools. Ids never change once released: a new parameter takes a free id.

#include <cstdint>

namespace Tolvane::ParamId {

inline constexpr int32_t kOutput = 2000;

inline constexpr int32_t kHeatMix = 57;
inline constexpr int32_t kHeatSplitLowMid = 58;
inline constexpr int32_t kHeatSplitMidHigh = 59;
inline constexpr int32_t kHeatLowCurve = 60;
inline constexpr int32_t kHeatLowDrive = 61;
inline constexpr int32_t kHeatLowLevel = 62;
inline constexpr int32_t kHeatMidCurve = 63;
inline constexpr int32_t kHeatMidDrive = 64;
inline constexpr int32_t kHeatMidLevel = 65;
inline constexpr int32_t kHeatHighCurve = 66;
inline constexpr int32_t kHeatHighDrive = 67;
inline constexpr int32_t kHeatHighLevel = 68;

inline constexpr int32_t kDistortionOn = 106;
inline constexpr int32_t kDistortionType = 107;
inline constexpr int32_t kDistortionDrive = 108;
inline constexpr int32_t kDistortionTone = 109;
inline constexpr int32_t kDistortionMix = 110;

inline constexpr int32_t kBitcrusherOn = 111;
inline constexpr int32_t kBitcrusherBits = 112;
inline constexpr int32_t kBitcrusherDownsample = 113;
inline constexpr int32_t kBitcrusherMix = 114;

inline constexpr int32_t kEqOn = 115;
inline constexpr int32_t kEqLowGain = 116;
inline constexpr int32_t kEqLowFreq = 117;
inline constexpr int32_t kEqMidGain = 118;
inline constexpr int32_t kEqMidFreq = 119;
inline constexpr int32_t kEqMidWidth = 120;
inline constexpr int32_t kEqHighGain = 121;
inline constexpr int32_t kEqHighFreq = 122;

inline constexpr int32_t kFxFilterOn = 123;
inline constexpr int32_t kFxFilterType = 124;
inline constexpr int32_t kFxFilterCutoff = 125;
inline constexpr int32_t kFxFilterResonance = 126;
inline constexpr int32_t kFxFilterMix = 127;

inline constexpr int32_t kCompressorOn = 128;
inline constexpr int32_t kCompressorThreshold = 129;
inline constexpr int32_t kCompressorRatio = 130;
inline constexpr int32_t kCompressorAttack = 131;
inline constexpr int32_t kCompressorRelease = 132;
inline constexpr int32_t kCompressorMakeup = 133;
inline constexpr int32_t kCompressorMix = 134;

inline constexpr int32_t kOttOn = 135;
inline constexpr int32_t kOttDepth = 136;
inline constexpr int32_t kOttTime = 137;
inline constexpr int32_t kOttUpward = 138;
inline constexpr int32_t kOttDownward = 139;
inline constexpr int32_t kOttOutput = 140;

inline constexpr int32_t kPhaserOn = 141;
inline constexpr int32_t kPhaserRate = 142;
inline constexpr int32_t kPhaserDepth = 143;
inline constexpr int32_t kPhaserFeedback = 144;
inline constexpr int32_t kPhaserStages = 145;
inline constexpr int32_t kPhaserMix = 146;

inline constexpr int32_t kFlangerOn = 147;
inline constexpr int32_t kFlangerRate = 148;
inline constexpr int32_t kFlangerDepth = 149;
inline constexpr int32_t kFlangerFeedback = 150;
inline constexpr int32_t kFlangerDelay = 151;
inline constexpr int32_t kFlangerMix = 152;

inline constexpr int32_t kChorusMix = 46;

inline constexpr int32_t kDimensionOn = 153;
inline constexpr int32_t kDimensionSize = 154;
inline constexpr int32_t kDimensionMix = 155;

inline constexpr int32_t kDelayTime = 47;
inline constexpr int32_t kDelayFeedback = 48;
inline constexpr int32_t kDelayMix = 49;

inline constexpr int32_t kReverbSize = 50;
inline constexpr int32_t kReverbMix = 51;

inline constexpr int32_t kFxChain1 = 156;
inline constexpr int32_t kFxChain2 = 157;
inline constexpr int32_t kFxChain3 = 158;
inline constexpr int32_t kFxChain4 = 159;
inline constexpr int32_t kFxChain5 = 160;
inline constexpr int32_t kFxChain6 = 161;
inline constexpr int32_t kFxChain7 = 162;
inline constexpr int32_t kFxChain8 = 163;
inline constexpr int32_t kFxChain9 = 164;
inline constexpr int32_t kFxChain10 = 165;
inline constexpr int32_t kFxChain11 = 166;
inline constexpr int32_t kFxChain12 = 167;
inline constexpr int32_t kFxChain13 = 168;

// The chain's slots, "FX Chain 1" to "FX Chain 13", have consecutive ids.
inline constexpr int32_t kNumFxChainSlots = kFxChain13 - kFxChain1 + 1;
constexpr int32_t fxChainSlot(int32_t slot) noexcept // slot from 0
{
    return kFxChain1 + slot;
}

} // namespace Tolvane::ParamId
