#pragma once

// Signals, engine set-ups and reference harnesses shared by the effect tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/simd_math.h"
#include "effects/effect.h"
#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "params/fx_type.h"
#include "params/param_values.h"

namespace Tolvane::EffectTest {

// A stereo signal of single-precision samples.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
    bool operator==(const Stereo&) const = default;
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

// The same noise in both channels.
inline Stereo makeMonoNoise(size_t n, uint32_t seed)
{
    Stereo s = makeNoise(n, seed);
    s.right = s.left;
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

// The largest difference between two signals of one length; a NaN counts as infinite.
inline double maxAbsDiff(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (const double d : {std::abs(static_cast<double>(a.left[i]) - b.left[i]),
                               std::abs(static_cast<double>(a.right[i]) - b.right[i])}) {
            if (!(d <= worst))
                worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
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

inline bool bitEqual(const Stereo& a, const Stereo& b)
{
    return bitEqual(a.left, b.left) && bitEqual(a.right, b.right);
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

// An effect that evaluates its library functions in batches (SimdMath) is checked once with
// the scalar functions, where it must match its scalar reference bit for bit (the order of
// every rounding is the reference's), and once with each instruction set the machine offers,
// whose functions differ from the C library's in the last bits of a double: there the outputs
// must agree to float rounding.
inline constexpr double kSimdTolerance = 1e-6;

template <typename Check> void forEachMathBackend(Check&& check)
{
    using SimdMath::Testing::Arch;
    const Arch saved = SimdMath::Testing::activeArch();
    for (const Arch arch : {Arch::kScalar, Arch::kSse2, Arch::kAvx2}) {
        if (arch > SimdMath::Testing::bestArch())
            continue;
        SimdMath::Testing::use(arch);
        SCOPED_TRACE(testing::Message() << "instruction set " << static_cast<int>(arch));
        check(arch == Arch::kScalar ? 0.0 : kSimdTolerance);
    }
    SimdMath::Testing::use(saved);
}

// Runs an effect and its reference side by side over `input` in the irregular blocks above,
// `beforeBlock(blockIndex)` first each time (it may move parameters both read), each called
// as (left, right, n). They do the same operations in the same order, channel after channel,
// so the match is exact (up to `tolerance` with a vector maths backend, see above); the
// effect must also have changed the input.
template <typename BeforeBlock, typename Effect, typename Reference>
void expectSameAsReference(const Stereo& input, BeforeBlock&& beforeBlock, Effect&& effect, Reference&& reference,
                           double tolerance = 0.0)
{
    Stereo actual = input;
    Stereo expected = input;
    size_t offset = 0;
    for (size_t block = 0; size_t n : blockLengths(input.size())) {
        beforeBlock(block);
        const auto len = static_cast<int32_t>(n);
        effect(actual.left.data() + offset, actual.right.data() + offset, len);
        reference(expected.left.data() + offset, expected.right.data() + offset, len);
        offset += n;
        ++block;
    }
    EXPECT_LE(maxAbsDiff(actual, expected), tolerance);
    EXPECT_NE(actual, input);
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

// `params` with one more value set after them.
inline ParamSet with(ParamSet params, int32_t id, double value)
{
    params.emplace_back(id, value);
    return params;
}

// True where `b` holds exactly the coefficients `designBiquad` gives for these settings.
inline bool designedAs(const Biquad& b, int32_t mode, double hz, double q, double gainDb, double sampleRate)
{
    Biquad expected;
    designBiquad(expected, mode, hz, q, gainDb, sampleRate);
    return b.b0 == expected.b0 && b.b1 == expected.b1 && b.b2 == expected.b2 && b.a1 == expected.a1 &&
           b.a2 == expected.a2;
}

// One effect on its own, prepared at `sampleRate`.
template <Effect E> std::unique_ptr<E> makeEffect(double sampleRate)
{
    auto effect = std::make_unique<E>();
    effect->prepare(sampleRate, FxEngine::kDefaultMaxBlock);
    return effect;
}

// Runs one effect over both arrays in place, its parameters read from `values` as the chain
// reads them.
template <Effect E> void runEffect(E& effect, float* left, float* right, int32_t n, const FxParamValues& values)
{
    effect.process(left, right, n, E::Params::read(values));
}

// An engine prepared at `sampleRate` with the catalogue defaults, then `params`, for tests that
// run one effect at a time (processEffect, the chain's own dispatch) and look at its fields.
struct EngineUnderTest {
    std::unique_ptr<FxEngine> engine = std::make_unique<FxEngine>();
    FxParamValues* values = &engine->values;

    explicit EngineUnderTest(double sampleRate, const ParamSet& params = {})
    {
        engine->prepare(sampleRate);
        setParams(*values, 0, kNumParamSlots - 1, params);
    }
    void run(FxType type, Stereo& s) { engine->processEffect(type, s.left.data(), s.right.data(), int32_t(s.size())); }
    // The engine's one E, as the chain runs it.
    template <typename E> E& effect() noexcept { return engine->effect<E>(); }
};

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

inline void run(FxEngine& engine, Stereo& s)
{
    engine.process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));
}

// `input` in irregular blocks through an engine with `type` in two slots, and through one
// with it in one slot that runs each block twice; `set` sets both engines' parameters.
// An effect in two slots keeps one state, so the two must agree.
inline std::pair<Stereo, Stereo> twoSlotsAndOneSlotTwice(double sampleRate, FxType type,
                                                         const std::function<void(FxParamValues&)>& set,
                                                         const Stereo& input)
{
    auto twice = makeEngine(sampleRate, {type, type});
    auto once = makeEngine(sampleRate, {type});
    set(twice->values);
    set(once->values);
    Stereo a = input;
    Stereo b = input;
    runBlocks(a, [&](float* l, float* r, int32_t n, size_t) { twice->process(l, r, n); });
    runBlocks(b, [&](float* l, float* r, int32_t n, size_t) {
        once->process(l, r, n);
        once->process(l, r, n);
    });
    return {a, b};
}

// The delay-line read written the plain way, as the reference for the optimised read: a loop that adds the ring's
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

// The two delay lines and the shared write position of the line-based references.
struct ReferenceLines {
    std::vector<float> lines[2];
    int32_t write = 0;

    // `seconds` of audio at `rate` (truncated) plus `margin` samples each, cleared.
    void sizeLines(double rate, double seconds, int32_t margin)
    {
        for (auto& line : lines)
            line.assign(static_cast<size_t>(static_cast<int32_t>(rate * seconds) + margin), 0.0f);
        write = 0;
    }
    void clearLines()
    {
        for (auto& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
        write = 0;
    }
    int32_t length() const { return static_cast<int32_t>(lines[0].size()); }
};

using SignalMaker = std::function<Stereo(size_t n, double sampleRate, uint32_t seed)>;

inline Stereo noiseSignal(size_t n, double, uint32_t seed)
{
    return makeNoise(n, seed);
}

// Noise at 8 times full scale, to drive feedback loops into their limits.
inline Stereo loudNoise(size_t n, double, uint32_t seed)
{
    return makeNoise(n, seed, 8.0f);
}

inline Stereo sweptSignal(size_t n, double sampleRate, uint32_t seed)
{
    return makeSweptNoise(n, sampleRate, seed);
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

struct CompareOptions {
    SignalMaker signal = noiseSignal;
    // Consecutive chain slots the effect runs in; the reference runs each block once per slot.
    int slots = 1;
    // Seed of the first segment's signal; each further segment takes the next.
    uint32_t seed = 11;
    // The effect uses SimdMath: checked with every instruction set (forEachMathBackend).
    bool vectorMath = false;
    // The least difference allowed even with the scalar functions, for an effect that derives
    // some of its values another way than its reference (the Flanger rotates its LFO sines).
    double floorTolerance = 0.0;
};

// Runs the effect `type` in an engine and `reference` side by side, in irregular blocks,
// through the segments' parameter changes, resets and prepares. Returns the largest
// difference between their outputs, a NaN counting as infinite. The reference offers
// prepare(rate), reset() and process(left, right, numSamples, values). The effects keep the
// order of operations of their reference, so their tests expect no difference at all: a
// constant written slightly differently or a rounding the compiler dropped shows up.
template <typename Reference>
double compareWithReference(FxType type, double sampleRate, const std::vector<Segment>& segments, Reference& reference,
                            const CompareOptions& options = {})
{
    static constexpr int32_t kBlockPattern[] = {512, 1, 77, 2048, 300, 13, 1024};
    auto engine = makeEngine(sampleRate, {});
    for (int slot = 0; slot < options.slots; ++slot)
        engine->values[kFirstChainSlotId + slot] = static_cast<double>(type);
    reference.prepare(sampleRate);
    double rate = sampleRate;
    double worst = 0.0;
    size_t block = 0;
    uint32_t seed = options.seed;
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
        const Stereo input = options.signal(static_cast<size_t>(total), rate, seed++);
        Stereo actual = input;
        Stereo expected = input;
        for (int32_t offset = 0; offset < total;) {
            const int32_t n = std::min(kBlockPattern[block++ % std::size(kBlockPattern)], total - offset);
            engine->process(actual.left.data() + offset, actual.right.data() + offset, n);
            for (int slot = 0; slot < options.slots; ++slot)
                reference.process(expected.left.data() + offset, expected.right.data() + offset, n, engine->values);
            offset += n;
        }
        worst = std::max(worst, maxAbsDiff(actual, expected));
    }
    return worst;
}

// A fresh `Reference` against the effect: exact, or for a SimdMath effect with every instruction set.
template <typename Reference>
void expectWithinTolerance(FxType type, double rate, const std::vector<Segment>& segments,
                           const CompareOptions& options)
{
    auto check = [&](double tolerance) {
        Reference reference;
        EXPECT_LE(compareWithReference(type, rate, segments, reference, options),
                  std::max(tolerance, options.floorTolerance));
    };
    if (options.vectorMath)
        forEachMathBackend(check);
    else
        check(0.0);
}

struct ReferenceCase {
    const char* name;
    std::vector<Segment> segments;
};

// A fresh `Reference` against the effect for every case at 44.1 and 96 kHz.
template <typename Reference>
void expectMatchesReference(FxType type, std::span<const ReferenceCase> cases, const CompareOptions& options = {})
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const ReferenceCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz");
            expectWithinTolerance<Reference>(type, rate, c.segments, options);
        }
    }
}

// One parameter set of a rack effect's switching run.
struct SwitchingCase {
    const char* name;
    ParamSet params;
    int slots = 1;
    bool loud = false;   // loudNoise in place of the run's own signal
    ParamSet later = {}; // in place of `params` from the third stretch on, where given
};

// How a rack effect's switching run goes: on (On at 1) for `onSeconds`, switched off just
// below 0.5 for 0.2 s, on at exactly 0.5 for 0.4 s, then with On at `resumeOn` for 0.3 s
// after a reset and for `preparedSeconds` after a prepare at `newRateFrom44k` (from
// 44.1 kHz) or `newRateFrom96k`.
struct SwitchingRun {
    double onSeconds;
    double preparedSeconds;
    double newRateFrom44k;
    double newRateFrom96k;
    SignalMaker signal = noiseSignal;
    double resumeOn = 1.0;
    bool vectorMath = false;     // see CompareOptions
    double floorTolerance = 0.0; // see CompareOptions
};

// A fresh `Reference` against the rack effect `type` (switched by `onId`) through the
// switching run, for every case at 44.1 and 96 kHz.
template <typename Reference>
void expectMatchesThroughSwitching(FxType type, int32_t onId, const SwitchingRun& run,
                                   std::span<const SwitchingCase> cases)
{
    using Event = Segment::Event;
    for (const double rate : {44100.0, 96000.0}) {
        for (const SwitchingCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz");
            const ParamSet& later = c.later.empty() ? c.params : c.later;
            const ParamSet resumed = with(later, onId, run.resumeOn);
            const std::vector<Segment> segments = {
                {with(c.params, onId, 1.0), run.onSeconds},
                {{{onId, 0.49}}, 0.2},
                {with(later, onId, 0.5), 0.4},
                {resumed, 0.3, Event::kReset},
                {resumed, run.preparedSeconds, Event::kPrepare,
                 rate == 44100.0 ? run.newRateFrom44k : run.newRateFrom96k},
            };
            const CompareOptions options{.signal = c.loud ? SignalMaker(loudNoise) : run.signal,
                                         .slots = c.slots,
                                         .vectorMath = run.vectorMath,
                                         .floorTolerance = run.floorTolerance};
            expectWithinTolerance<Reference>(type, rate, segments, options);
        }
    }
}

} // namespace Tolvane::EffectTest
