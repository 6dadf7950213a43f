#pragma once

// Signals, an engine set-up and a reference harness shared by the Compressor, OTT, Phaser,
// Flanger and Dimension tests.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/fx_engine.h"
#include "engine/fx_type.h"
#include "params/catalogue.h"

namespace Tolvane::RackModTest {

// A stereo signal of single-precision samples.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Independent white noise in each channel.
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

// Noise whose level sweeps between 0 and -90 dB and back about twice a second, with a
// louder right channel now and then: dynamics see every region of their curves.
inline Stereo makeSweptNoise(size_t n, double sampleRate, uint32_t seed)
{
    Stereo s = makeNoise(n, seed);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double db = -45.0 + 45.0 * std::cos(6.283185307179586 * 2.1 * t);
        const double gain = std::pow(10.0, db / 20.0);
        s.left[i] = static_cast<float>(s.left[i] * gain);
        s.right[i] = static_cast<float>(s.right[i] * gain * ((i / 3000) % 4 == 3 ? 3.0 : 1.0));
    }
    return s;
}

// The same noise in both channels.
inline Stereo makeMonoNoise(size_t n, uint32_t seed)
{
    Stereo s = makeNoise(n, seed);
    s.right = s.left;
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

using SignalMaker = std::function<Stereo(size_t n, double sampleRate, uint32_t seed)>;

inline Stereo noiseSignal(size_t n, double, uint32_t seed)
{
    return makeNoise(n, seed);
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

// Runs the effect `type` in an engine (in `slots` consecutive chain slots) and `reference`
// side by side, in irregular blocks, through the segments' parameter changes, resets and
// prepares; the reference runs each block once per slot. Returns the largest difference
// between their outputs, a NaN counting as infinite. The reference offers prepare(rate),
// reset() and process(left, right, numSamples, values). The effects keep the order of
// operations of their reference, so their tests expect no difference at all: a constant
// written slightly differently or a rounding the compiler dropped shows up.
template <typename Reference>
double compareWithReference(FxType type, double sampleRate, const std::vector<Segment>& segments, Reference& reference,
                            const SignalMaker& signal = noiseSignal, int slots = 1, uint32_t seed = 11)
{
    static constexpr int32_t kBlockPattern[] = {512, 1, 77, 2048, 300, 13, 1024};
    auto engine = makeEngine(sampleRate, {});
    for (int slot = 0; slot < slots; ++slot)
        engine->values[kFirstChainSlotId + slot] = static_cast<double>(type);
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
        const Stereo input = signal(static_cast<size_t>(total), rate, seed++);
        Stereo actual = input;
        Stereo expected = input;
        for (int32_t offset = 0; offset < total;) {
            const int32_t n = std::min(kBlockPattern[block++ % std::size(kBlockPattern)], total - offset);
            engine->process(actual.left.data() + offset, actual.right.data() + offset, n);
            for (int slot = 0; slot < slots; ++slot)
                reference.process(expected.left.data() + offset, expected.right.data() + offset, n, engine->values);
            offset += n;
        }
        for (size_t i = 0; i < input.size(); ++i) {
            for (const double d : {std::abs(static_cast<double>(actual.left[i]) - expected.left[i]),
                                   std::abs(static_cast<double>(actual.right[i]) - expected.right[i])}) {
                if (!(d <= worst))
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

// A rack prepared at `sampleRate` with its own value array (catalogue defaults, then
// `params`), for tests that look at the effect's fields.
struct RackUnderTest {
    std::unique_ptr<EffectRack> rack = std::make_unique<EffectRack>();
    std::unique_ptr<FxParamValues> values = std::make_unique<FxParamValues>();

    explicit RackUnderTest(double sampleRate, const ParamSet& params = {})
    {
        rack->prepare(sampleRate);
        for (int32_t id = 0; id < kNumParamSlots; ++id)
            (*values)[id] = kParamSpecs[id].defaultValue;
        apply(*values, params);
    }
    void run(FxType type, Stereo& s) { rack->process(type, s.left.data(), s.right.data(), int32_t(s.size()), *values); }
};

} // namespace Tolvane::RackModTest
