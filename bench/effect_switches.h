#pragma once

// What the benchmarks set to turn each chain entry on, shared by the engine's benchmarks and the
// peer comparison.

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_ids.h"

namespace Tolvane::Bench {

struct Setting {
    int32_t id;
    double plain;
};

// The setting that turns `type` on: its "On" row, or for the effects that a zero Mix bypasses
// (their default), a typical mix; {-1, 0.0} for Empty, which has nothing to turn on. The switch
// has no default, so a new FxType does not compile (-Wswitch, an error here) until it has a case.
constexpr Setting switchOn(FxType type)
{
    using namespace ParamId;
    switch (type) {
    case FxType::kEmpty: return {-1, 0.0};
    case FxType::kHeat: return {kHeatMix, 0.5};
    case FxType::kDistortion: return {kDistortionOn, 1.0};
    case FxType::kBitcrusher: return {kBitcrusherOn, 1.0};
    case FxType::kEq: return {kEqOn, 1.0};
    case FxType::kFilter: return {kFxFilterOn, 1.0};
    case FxType::kComp: return {kCompressorOn, 1.0};
    case FxType::kOtt: return {kOttOn, 1.0};
    case FxType::kPhaser: return {kPhaserOn, 1.0};
    case FxType::kFlanger: return {kFlangerOn, 1.0};
    case FxType::kChorus: return {kChorusMix, 0.5};
    case FxType::kDimension: return {kDimensionOn, 1.0};
    case FxType::kDelay: return {kDelayMix, 0.5};
    case FxType::kReverb: return {kReverbMix, 0.5};
    }
    return {-1, 0.0}; // a value outside the enumeration
}

// The EQ's three bands away from 0 dB (Low, Mid and High Gain), so that it stands for an EQ in use.
inline const std::vector<Setting> kEqBandsInUse = {
    {ParamId::kEqLowGain, 4.0}, {ParamId::kEqMidGain, -3.0}, {ParamId::kEqHighGain, 5.0}};

} // namespace Tolvane::Bench
