#pragma once

// Signals and helpers shared by the tone-effect tests (Heat, Distortion, Bitcrusher, EQ, Filter).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "effects/effect_rack.h"
#include "engine/fx_engine.h"
#include "engine/param_values.h"
#include "params/catalogue.h"

namespace Tolvane::ToneTest {

// A stereo block of single-precision samples.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
    bool operator==(const Stereo&) const = default;
};

// Full-scale test programme: white noise with a slow sine under it, different per channel,
// with a few louder bursts so the curves reach their far ends.
inline Stereo makeProgramme(size_t n, double sampleRate, uint32_t seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double burst = (i / 4096) % 3 == 2 ? 2.5 : 1.0;
        s.left[i] = static_cast<float>(burst * (0.5 * noise(rng) + 0.45 * std::sin(kTwoPi * 110.0 * t)));
        s.right[i] = static_cast<float>(burst * (0.6 * noise(rng) + 0.35 * std::sin(kTwoPi * 1730.0 * t)));
    }
    return s;
}

// A sine in both channels, the right one a quarter cycle later.
inline Stereo makeSine(size_t n, double radiansPerSample, double amplitude)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = static_cast<float>(amplitude * std::sin(radiansPerSample * static_cast<double>(i)));
        s.right[i] = static_cast<float>(amplitude * std::cos(radiansPerSample * static_cast<double>(i)));
    }
    return s;
}

inline double maxAbsDiff(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(a.left[i]) - b.left[i]));
        worst = std::max(worst, std::abs(static_cast<double>(a.right[i]) - b.right[i]));
    }
    return worst;
}

// Irregular block lengths, so that state carried across calls is exercised.
inline std::vector<size_t> blockLengths(size_t total)
{
    static constexpr size_t kPattern[] = {1, 511, 64, 2048, 7, 1000, 333};
    std::vector<size_t> lengths;
    size_t done = 0;
    for (size_t k = 0; done < total; ++k) {
        const size_t n = std::min(kPattern[k % std::size(kPattern)], total - done);
        lengths.push_back(n);
        done += n;
    }
    return lengths;
}

// Runs `process(left, right, n, blockIndex)` over the signal block by block, in place.
template <typename Process> void runBlocks(Stereo& s, Process&& process)
{
    size_t offset = 0;
    size_t block = 0;
    for (size_t n : blockLengths(s.size())) {
        process(s.left.data() + offset, s.right.data() + offset, static_cast<int32_t>(n), block++);
        offset += n;
    }
}

using ParamSet = std::vector<std::pair<int32_t, double>>;

inline void apply(FxParamValues& values, const ParamSet& params)
{
    for (const auto& [id, value] : params)
        values[id] = value;
}

// Catalogue defaults for the ids first..last, then the given values.
inline void setParams(FxParamValues& values, int32_t first, int32_t last, const ParamSet& params)
{
    for (int32_t id = first; id <= last; ++id)
        values[id] = paramSpecFor(id).defaultValue;
    apply(values, params);
}

inline std::unique_ptr<EffectRack> makeRack(double sampleRate)
{
    auto rack = std::make_unique<EffectRack>();
    rack->prepare(sampleRate);
    return rack;
}

// An engine prepared at `sampleRate` whose chain runs only the given entries, in the first slots.
inline std::unique_ptr<FxEngine> makeEngine(double sampleRate, std::initializer_list<FxType> chain)
{
    auto engine = std::make_unique<FxEngine>();
    engine->prepare(sampleRate);
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
        engine->values[kFirstChainSlotId + slot] = 0.0;
    int32_t slot = 0;
    for (FxType type : chain)
        engine->values[kFirstChainSlotId + slot++] = static_cast<double>(type);
    return engine;
}

} // namespace Tolvane::ToneTest
