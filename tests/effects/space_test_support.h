#pragma once

// Signals, an engine set-up and a reference harness shared by the Chorus, Delay and Reverb tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/fx_engine.h"
#include "engine/fx_type.h"

namespace Tolvane::SpaceTest {

// A stereo signal of single-precision samples.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Independent full-scale white noise in each channel.
inline Stereo makeNoise(size_t n, uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = noise(rng);
        s.right[i] = noise(rng);
    }
    return s;
}

// The delay-line read written straight from its definition: a loop that adds the ring's
// length while the position is negative, then a linear interpolation in single precision.
inline float referenceRead(const std::vector<float>& line, int32_t writeIndex, double delaySamples)
{
    const auto n = static_cast<int32_t>(line.size());
    double pos = writeIndex - delaySamples;
    while (pos < 0.0)
        pos += n;
    const auto i = static_cast<int32_t>(static_cast<int64_t>(pos) % n);
    const float a = line[static_cast<size_t>(i)];
    const float b = line[static_cast<size_t>((i + 1) % n)];
    const auto frac = static_cast<float>(pos - std::floor(pos));
    return a + frac * (b - a);
}

// An engine prepared at `sampleRate` whose chain runs only the given entries, from slot 1 on.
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

using ParamSet = std::vector<std::pair<int32_t, double>>;

inline void apply(FxParamValues& values, const ParamSet& params)
{
    for (const auto& [id, value] : params)
        values[id] = value;
}

// One stretch of a reference comparison: what happens to the engine first, then the
// parameters for `seconds` of audio.
struct Segment {
    enum class Event { kNone, kReset, kPrepare };
    ParamSet params;
    double seconds = 0.5;
    Event event = Event::kNone;
    double newSampleRate = 0.0;
};

// Runs the effect `type` alone in an engine and `reference` side by side over noise, in
// irregular blocks, through the segments' parameter changes, resets and prepares. Returns
// the largest difference between their outputs. The reference offers prepare(rate),
// reset() and process(left, right, numSamples, values). Every rounding step and its order are
// fixed, so the expected difference is 0: regrouping a product already shows.
template <typename Reference>
double compareWithReference(FxType type, double sampleRate, const std::vector<Segment>& segments, Reference& reference,
                            uint32_t seed = 7)
{
    static constexpr int32_t kBlockPattern[] = {512, 1, 77, 2048, 300, 13, 1024};
    auto engine = makeEngine(sampleRate, {type});
    reference.prepare(sampleRate);
    double rate = sampleRate;
    double worst = 0.0;
    size_t block = 0;
    for (const Segment& segment : segments) {
        if (segment.event == Segment::Event::kReset) {
            engine->reset();
            reference.reset();
        } else if (segment.event == Segment::Event::kPrepare) {
            rate = segment.newSampleRate;
            engine->prepare(rate);
            reference.prepare(rate);
        }
        apply(engine->values, segment.params);
        const auto total = static_cast<int32_t>(segment.seconds * rate);
        const Stereo input = makeNoise(static_cast<size_t>(total), seed++);
        Stereo actual = input;
        Stereo expected = input;
        for (int32_t offset = 0; offset < total;) {
            const int32_t n = std::min(kBlockPattern[block++ % std::size(kBlockPattern)], total - offset);
            engine->process(actual.left.data() + offset, actual.right.data() + offset, n);
            reference.process(expected.left.data() + offset, expected.right.data() + offset, n, engine->values);
            offset += n;
        }
        for (size_t i = 0; i < input.size(); ++i) {
            for (const double d : {std::abs(static_cast<double>(actual.left[i]) - expected.left[i]),
                                   std::abs(static_cast<double>(actual.right[i]) - expected.right[i])}) {
                if (!(d <= worst)) // a NaN counts as the worst difference
                    worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
            }
        }
    }
    return worst;
}

// Bit patterns compared, so that NaN and signed zeros count.
inline bool bitEqual(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
               return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
           });
}

} // namespace Tolvane::SpaceTest
