// The streaming meter against libebur128 (the reference implementation, with exact gating) on
// the material the preset tests make, and against the reference signals of EBU Tech 3341 and
// Tech 3342, made here: sines whose loudness, range and true peak the documents state.

#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "loudness_meter.h"
#include "presets/test_materials.h"

namespace Tolvane::Test {
namespace {

using Metering::LoudnessFigures;
using Metering::LoudnessMeter;

struct Signal {
    int32_t channels = 2;
    double rate = 48000.0;
    std::vector<float> samples; // interleaved
    int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

// `pieces` cycles through the lengths each add() gets, so that chunk and segment edges fall
// anywhere.
LoudnessFigures measure(const Signal& s, const std::vector<int64_t>& pieces = {4096})
{
    LoudnessMeter meter(s.channels, s.rate);
    std::string error;
    size_t next = 0;
    for (int64_t done = 0; done < s.frames();) {
        const int64_t n = std::min(pieces[next++ % pieces.size()], s.frames() - done);
        EXPECT_TRUE(meter.add(s.samples.data() + done * s.channels, n, error)) << error;
        done += n;
    }
    LoudnessFigures f;
    EXPECT_TRUE(meter.figures(f, error)) << error;
    return f;
}

double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

// libebur128's figures, and the loudness range as Tech 3342 defines it from libebur128's own
// short-term loudness read every 100 ms (libebur128's range takes one value a second).
struct Reference {
    double integrated = 0.0;
    double truePeakDb = 0.0;
    double samplePeakDb = 0.0;
    double rangeTenPerSecond = 0.0;
};

Reference reference(const Signal& s)
{
    ebur128_state* st =
        ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.rate),
                     EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    const auto hop = static_cast<int64_t>((static_cast<int64_t>(s.rate) + 5) / 10);
    std::vector<double> shortTerms;
    for (int64_t done = 0; done + hop <= s.frames(); done += hop) {
        ebur128_add_frames_float(st, s.samples.data() + done * s.channels, static_cast<size_t>(hop));
        double value = 0.0;
        if (done + hop >= 30 * hop && ebur128_loudness_shortterm(st, &value) == EBUR128_SUCCESS && value >= -70.0)
            shortTerms.push_back(std::pow(10.0, (value + 0.691) / 10.0));
    }
    Reference r;
    ebur128_loudness_global(st, &r.integrated);
    double truePeak = 0.0, samplePeak = 0.0, value = 0.0;
    for (int32_t c = 0; c < s.channels; ++c) {
        ebur128_true_peak(st, static_cast<unsigned>(c), &value);
        truePeak = std::max(truePeak, value);
        ebur128_sample_peak(st, static_cast<unsigned>(c), &value);
        samplePeak = std::max(samplePeak, value);
    }
    r.truePeakDb = toDb(truePeak);
    r.samplePeakDb = toDb(samplePeak);
    ebur128_destroy(&st);
    std::sort(shortTerms.begin(), shortTerms.end());
    double mean = 0.0;
    for (double e : shortTerms)
        mean += e / static_cast<double>(shortTerms.size());
    const auto first = std::lower_bound(shortTerms.begin(), shortTerms.end(), mean * 0.01);
    const auto count = static_cast<size_t>(shortTerms.end() - first);
    if (count > 0) {
        const auto at = [&](double p) {
            return 10.0 * std::log10(first[static_cast<size_t>(static_cast<double>(count - 1) * p + 0.5)]);
        };
        r.rangeTenPerSecond = at(0.95) - at(0.10);
    }
    return r;
}

// The materials of the preset tests, whole (complete 100 ms segments, so that the reference
// sees every frame), as stereo, mono and 5.1, and read as if recorded at other rates.
std::vector<std::pair<std::string, Signal>> materials()
{
    std::vector<std::pair<std::string, Signal>> all;
    for (Material m : {drumLoop(), chordsAndBass(), lowEnd(), denseDrums()}) {
        Signal stereo{2, kMaterialRate, m.samples};
        // Three passes, the second 14 dB quieter: a range to measure.
        const size_t once = stereo.samples.size();
        for (int pass = 1; pass < 3; ++pass)
            for (size_t i = 0; i < once; ++i)
                stereo.samples.push_back(stereo.samples[i] * (pass == 1 ? 0.2f : 1.0f));
        stereo.samples.resize(static_cast<size_t>(stereo.frames() / 4800 * 4800 * 2));
        Signal mono{1, kMaterialRate, {}};
        for (int64_t i = 0; i < stereo.frames(); ++i)
            mono.samples.push_back(stereo.samples[static_cast<size_t>(2 * i + 1)]);
        // 5.1 made from the pair: the centre and the surrounds count (the latter +1.5 dB), the
        // LFE does not.
        Signal surround{6, kMaterialRate, {}};
        for (int64_t i = 0; i < stereo.frames(); ++i) {
            const float l = stereo.samples[static_cast<size_t>(2 * i)];
            const float r = stereo.samples[static_cast<size_t>(2 * i + 1)];
            for (float v : {l, r, 0.5f * (l + r), l, 0.7f * r, -0.7f * l})
                surround.samples.push_back(v);
        }
        all.emplace_back(m.name + ", stereo", stereo);
        all.emplace_back(m.name + ", mono", mono);
        all.emplace_back(m.name + ", 5.1", surround);
        // The same samples read as 44.1 and 96 kHz: other filters and another oversampling.
        Signal slower = stereo;
        slower.rate = 44100.0;
        slower.samples.resize(static_cast<size_t>(slower.frames() / 4410 * 4410 * 2));
        all.emplace_back(m.name + " at 44.1 kHz", slower);
        Signal faster = stereo;
        faster.rate = 96000.0;
        faster.samples.resize(static_cast<size_t>(faster.frames() / 9600 * 9600 * 2));
        all.emplace_back(m.name + " at 96 kHz", faster);
    }
    return all;
}

TEST(LoudnessMeter, AgreesWithLibebur128OnMaterial)
{
    for (const auto& [name, signal] : materials()) {
        SCOPED_TRACE(name);
        const Reference want = reference(signal);
        const LoudnessFigures got = measure(signal, {4096, 1, 333, 17000});
        EXPECT_NEAR(got.integratedLufs, want.integrated, 0.01);
        EXPECT_NEAR(got.truePeakDbtp, want.truePeakDb, 0.05);
        EXPECT_NEAR(got.samplePeakDbfs, want.samplePeakDb, 1e-6);
        EXPECT_NEAR(got.rangeLu, want.rangeTenPerSecond, 0.01);
        EXPECT_GT(got.rangeLu, 2.0); // the quieter pass is measured
    }
}

// A 1 kHz sine in both channels at each level (dBFS) for each duration (s), one after another.
Signal steps(const std::vector<std::pair<double, double>>& levelsAndSeconds, double frequency = 1000.0,
             double phase = 0.0)
{
    Signal s;
    int64_t n = 0;
    for (const auto& [level, seconds] : levelsAndSeconds) {
        const double amplitude = std::pow(10.0, level / 20.0);
        for (int64_t end = n + static_cast<int64_t>(std::llround(seconds * s.rate)); n < end; ++n) {
            const auto v =
                static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / s.rate + phase));
            s.samples.push_back(v);
            s.samples.push_back(v);
        }
    }
    return s;
}

// EBU Tech 3341: integrated loudness within 0.1 LU; Tech 3342: loudness range within 1 LU.
TEST(LoudnessMeter, ReadsTheEbuReferenceSignals)
{
    const struct {
        const char* name;
        Signal signal;
        double integrated;
        double range;
    } cases[] = {
        {"3341 #1: -23 dBFS", steps({{-23, 20}}), -23.0, 0.0},
        {"3341 #2: -33 dBFS", steps({{-33, 20}}), -33.0, 0.0},
        {"3341 #3: -36, -23, -36", steps({{-36, 10}, {-23, 60}, {-36, 10}}), -23.0, NAN},
        {"3341 #4: -72, -36, -23, -36, -72", steps({{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}), -23.0,
         NAN},
        {"3341 #5: -26, -20, -26", steps({{-26, 20}, {-20, 20.1}, {-26, 20}}), -23.0, NAN},
        {"3342 #1: -20, -30", steps({{-20, 20}, {-30, 20}}), NAN, 10.0},
        {"3342 #2: -20, -15", steps({{-20, 20}, {-15, 20}}), NAN, 5.0},
        {"3342 #3: -40, -20", steps({{-40, 20}, {-20, 20}}), NAN, 20.0},
        {"3342 #4: -50, -35, -20, -35, -50", steps({{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}), NAN, 15.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessFigures f = measure(c.signal);
        if (!std::isnan(c.integrated)) {
            EXPECT_NEAR(f.integratedLufs, c.integrated, 0.1);
        }
        if (!std::isnan(c.range)) {
            EXPECT_NEAR(f.rangeLu, c.range, 1.0);
        }
    }
}

// Tech 3341's true-peak signals: a sine at a quarter of the rate, whose samples fall at chosen
// points of its cycle, reads its crest within +0.2/-0.4 dB wherever the samples fall, at every
// rate the meter oversamples from.
TEST(LoudnessMeter, ReadsTheTruePeakBetweenSamples)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const double degrees : {0.0, 22.5, 45.0, 60.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(degrees) + " degrees");
            const double phase = degrees * std::numbers::pi / 180.0;
            for (const double crestDb : {-6.02, 3.01}) {
                Signal s = steps({{crestDb, 2.0}}, 0.0, 0.0);
                s.rate = rate;
                const double amplitude = std::pow(10.0, crestDb / 20.0);
                for (size_t i = 0; i < s.samples.size(); ++i)
                    s.samples[i] =
                        static_cast<float>(amplitude * std::sin(std::numbers::pi / 2.0 * double(i / 2) + phase));
                const LoudnessFigures f = measure(s);
                EXPECT_LE(f.truePeakDbtp, crestDb + 0.2);
                EXPECT_GE(f.truePeakDbtp, crestDb - 0.4);
            }
        }
    }
}

// Silence and too little audio have no loudness; a refused shape says why, every time; samples
// that are not numbers count as silence; DC is each channel's mean.
TEST(LoudnessMeter, EdgesAndRefusals)
{
    EXPECT_EQ(measure(Signal{2, 48000.0, std::vector<float>(96000, 0.0f)}).integratedLufs, -HUGE_VAL);
    EXPECT_EQ(measure(steps({{-20, 0.3}})).integratedLufs, -HUGE_VAL); // shorter than one 400 ms block
    EXPECT_EQ(measure(steps({{-20, 2.9}})).rangeLu, 0.0);              // shorter than one 3 s window

    for (const auto& [channels, rate] : {std::pair{0, 48000.0}, {65, 48000.0}, {1, 8.0}, {2, 3.0e6}}) {
        LoudnessMeter meter(channels, rate);
        std::string error;
        const float frame[2] = {0.0f, 0.0f};
        EXPECT_FALSE(meter.add(frame, 1, error));
        EXPECT_NE(error.find("loudness is not measured with"), std::string::npos) << error;
        LoudnessFigures f;
        EXPECT_FALSE(meter.figures(f, error));
    }

    Signal broken = steps({{-20, 3}});
    for (float& v : broken.samples)
        v += 0.25f;
    broken.samples[1001] = NAN;
    broken.samples[5000] = INFINITY;
    LoudnessMeter meter(2, 48000.0);
    std::string error;
    ASSERT_TRUE(meter.add(broken.samples.data(), broken.frames(), error));
    LoudnessFigures f;
    ASSERT_TRUE(meter.figures(f, error));
    EXPECT_EQ(meter.nonFiniteSamples(), 2);
    EXPECT_TRUE(std::isfinite(f.integratedLufs) && std::isfinite(f.truePeakDbtp));
    EXPECT_NEAR(f.integratedLufs, -20.0, 0.1);
    EXPECT_NEAR(meter.dc(0), 0.25, 1e-4);
    EXPECT_NEAR(meter.dc(1), 0.25, 1e-4);
}

} // namespace
} // namespace Tolvane::Test
