// Loudness and true peak as the built `tolvane` reports them (analyze, the render summary,
// render --match-loudness), measured on reference signals made here after EBU Tech 3341 and
// Tech 3342: sines of known level, whose loudness, range and true peak are known exactly.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kRate = 48000;

// Interleaved float frames.
struct Signal {
    int channels = 2;
    std::vector<float> samples;
};

// A sine of `frequency` whose peak is `peakDbfs`, the same in every channel, starting at `phase`;
// `polarity` multiplies each channel.
Signal sine(double seconds, double frequency, double peakDbfs, double phase = 0.0,
            std::vector<float> polarity = {1.0f, 1.0f})
{
    Signal s{static_cast<int>(polarity.size()), {}};
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    const auto frames = static_cast<size_t>(seconds * kRate);
    for (size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kRate + phase);
        for (float p : polarity)
            s.samples.push_back(p * static_cast<float>(value));
    }
    return s;
}

Signal then(Signal a, const Signal& b)
{
    a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
    return a;
}

// A sound with a spectrum and a crest factor like music: noise and three partials.
Signal music(double seconds)
{
    Signal s;
    uint32_t seed = 7;
    for (size_t i = 0; i < static_cast<size_t>(seconds * kRate); ++i)
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double t = double(i) / kRate;
            s.samples.push_back(static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 110 * t) +
                                                   0.1 * std::sin(2 * std::numbers::pi * (660 + 40 * c) * t) +
                                                   0.05 * std::sin(2 * std::numbers::pi * 3000 * t) +
                                                   0.05 * static_cast<int32_t>(seed) / 2147483648.0));
        }
    return s;
}

void writeWav(const fs::path& path, const Signal& signal, int rate = kRate)
{
    SF_INFO info{};
    info.channels = signal.channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path;
    sf_writef_float(file, signal.samples.data(), static_cast<sf_count_t>(signal.samples.size() / signal.channels));
    sf_close(file);
}

// `tolvane analyze --json` of files that it can read.
Json analyze(const std::string& files)
{
    const CliResult result = runCli("analyze --json " + files);
    EXPECT_EQ(result.status, 0) << result.output;
    return Json::parse(result.output, nullptr, false);
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double integratedOf(const fs::path& file)
{
    const Json figures = analyze(shellQuoted(file));
    return figures.is_array() && figures[0]["integratedLufs"].is_number() ? figures[0]["integratedLufs"].get<double>()
                                                                          : NAN;
}

// Each reference signal reads as it must: integrated loudness within 0.1 LU (Tech 3341's
// tolerance), loudness range within 1 LU (Tech 3342's), true peak within +0.2/-0.4 dB, and the
// sample peak, DC and correlation as made.
TEST(Loudness, AnalyzeReadsTheReferenceSignals)
{
    ScratchFolder folder("tolvane-loudness");
    const double fs4 = kRate / 4.0;
    const struct {
        const char* name;
        Signal signal;
        double integrated;
        std::optional<double> range;
        double truePeak;
        double samplePeak;
        double dc;
        std::optional<double> correlation;
    } cases[] = {
        {"1 kHz at -23 dBFS", sine(20, 1000, -23), -23.0, 0.0, -23.0, -23.0, 0.0, 1.0},
        {"1 kHz at -20 dBFS", sine(20, 1000, -20), -20.0, 0.0, -20.0, -20.0, 0.0, 1.0},
        // Polarity changes no loudness; the correlation shows it.
        {"1 kHz at -23 dBFS, right inverted", sine(20, 1000, -23, 0, {1, -1}), -23.0, 0.0, -23.0, -23.0, 0.0, -1.0},
        // Tech 3342's first case: 20 s at -20 dBFS, then 20 s at -30 dBFS.
        {"-20 then -30 dBFS", then(sine(20, 1000, -20), sine(20, 1000, -30)), -22.6, 10.0, -20.0, -20.0, 0.0, 1.0},
        // At fs/4 from 45 degrees every sample lands at 0.707 of the crest: 3 dB below the true peak.
        {"fs/4 at 45 degrees", sine(5, fs4, -6.0 + 20 * std::log10(std::sqrt(2.0)), std::numbers::pi / 4), NAN,
         std::nullopt, -3.0, -6.0, 0.0, 1.0},
        // Mono is one channel: 3 dB below the same sine in two; the K filter removes the DC.
        {"mono 1 kHz at -20 dBFS on a 0.125 offset",
         [] {
             Signal s = sine(20, 1000, -20, 0, {1});
             for (float& v : s.samples)
                 v += 0.125f;
             return s;
         }(),
         -23.0, 0.0, 20 * std::log10(0.225), 20 * std::log10(0.225), 0.125, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path / "reference.wav";
        writeWav(file, c.signal);
        const Json all = analyze(shellQuoted(file));
        ASSERT_TRUE(all.is_array() && all.size() == 1) << all;
        const Json& f = all[0];
        EXPECT_EQ(f["sampleRate"], kRate);
        EXPECT_EQ(f["channels"], c.signal.channels);
        EXPECT_EQ(f["frames"], c.signal.samples.size() / c.signal.channels);
        if (!std::isnan(c.integrated)) {
            EXPECT_NEAR(f["integratedLufs"].get<double>(), c.integrated, 0.1);
        }
        if (c.range) {
            EXPECT_NEAR(f["loudnessRangeLu"].get<double>(), *c.range, 1.0);
        }
        EXPECT_LE(f["truePeakDbtp"].get<double>(), c.truePeak + 0.2);
        EXPECT_GE(f["truePeakDbtp"].get<double>(), c.truePeak - 0.4);
        EXPECT_NEAR(f["samplePeakDbfs"].get<double>(), c.samplePeak, 0.01);
        for (const Json& mean : f["dc"])
            EXPECT_NEAR(mean.get<double>(), c.dc, 1e-4);
        if (c.correlation) {
            EXPECT_NEAR(f["correlation"].get<double>(), *c.correlation, 1e-3);
        } else {
            EXPECT_TRUE(f["correlation"].is_null());
        }
    }

    // The table says the same, with n/a for the correlation of mono and -inf for silence.
    writeWav(folder.path / "a.wav", sine(5, 1000, -23));
    writeWav(folder.path / "silent.wav", Signal{1, std::vector<float>(kRate, 0.0f)});
    const CliResult table =
        runCli("analyze " + shellQuoted(folder.path / "a.wav") + " " + shellQuoted(folder.path / "silent.wav"));
    ASSERT_EQ(table.status, 0) << table.output;
    for (const char* text : {"Integrated", "True peak", "L/R correlation", "5.00 s", "48000 Hz", "-23.0 LUFS",
                             "-23.0 dBTP", "+1.00", "-inf LUFS", "n/a"})
        EXPECT_NE(table.output.find(text), std::string::npos) << text << "\n" << table.output;
}

// A file that cannot be read is named, the exit status says so, and the others are measured;
// samples that are not numbers are measured as silence, with a warning.
TEST(Loudness, AnalyzeGoesOnPastUnreadableFiles)
{
    ScratchFolder folder("tolvane-loudness");
    const fs::path good = folder.path / "good.wav";
    const fs::path text = folder.path / "notes.wav";
    const fs::path nan = folder.path / "nan.wav";
    writeWav(good, sine(3, 1000, -20));
    std::ofstream(text) << "RIFF but not really";
    Signal broken = sine(3, 1000, -20);
    broken.samples[1000] = NAN;
    broken.samples[2001] = INFINITY;
    writeWav(nan, broken);
    // A rate far below audio rates, which the meter refuses.
    const fs::path slow = folder.path / "slow.wav";
    writeWav(slow, Signal{1, std::vector<float>(8, 0.0f)}, 8);
    const std::string files = shellQuoted(text) + " " + shellQuoted(folder.path / "missing.wav") + " " +
                              shellQuoted(folder.path) + " " + shellQuoted(slow) + " " + shellQuoted(good) + " " +
                              shellQuoted(nan);

    const CliResult result = runCli("analyze --json " + files);
    EXPECT_EQ(result.status, 1) << result.output;
    for (const std::string& message : std::vector<std::string>{
             "cannot read " + text.string(), "input file not found: " + (folder.path / "missing.wav").string(),
             "input is a folder", "4 of 6 files could not be measured",
             "loudness is not measured with 1 channel at 8 Hz", "2 samples are not numbers"})
        EXPECT_NE(result.output.find(message), std::string::npos) << message << "\n" << result.output;
    const Json all = Json::parse(
        result.output.substr(result.output.find('['), result.output.rfind(']') + 1 - result.output.find('[')), nullptr,
        false);
    ASSERT_TRUE(all.is_array() && all.size() == 6) << result.output;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(all[i].contains("error")) << all[i];
    EXPECT_NEAR(all[4]["integratedLufs"].get<double>(), -20.0, 0.1);
    EXPECT_NEAR(all[5]["integratedLufs"].get<double>(), -20.0, 0.1);
    EXPECT_EQ(all[5]["nonFiniteSamples"], 2);

    const CliResult table = runCli("analyze " + files);
    EXPECT_EQ(table.status, 1);
    EXPECT_NE(table.output.find("-20.0 LUFS"), std::string::npos) << table.output;
}

// The summary gives the input's and the output's loudness, range and true peak.
TEST(Loudness, RenderSummaryGivesLoudness)
{
    ScratchFolder folder("tolvane-loudness");
    const fs::path in = folder.path / "in.wav";
    writeWav(in, sine(5, 1000, -23));
    const CliResult result = runCli("render " + shellQuoted(in) + " " + shellQuoted(folder.path / "out.wav") +
                                    " --tail 0" + " --set 'Output=-6 dB'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("loudness in -23.0 LUFS, range 0.0 LU, true peak -23.0 dBTP; "
                                 "out -29.0 LUFS, range 0.0 LU, true peak -29.0 dBTP\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("peak -29.0 dBFS"), std::string::npos) << result.output;
}

// --match-loudness: the written file (16-bit, dithered) measures as loud as the input within
// 0.1 LU, alone and in a batch; a true peak above 0 dBTP after the gain warns; silence gets no
// gain and a warning. Nothing is left beside the outputs.
TEST(Loudness, MatchLoudnessLandsOnTheInputsLoudness)
{
    ScratchFolder folder("tolvane-loudness");
    const fs::path in = folder.path / "music.wav";
    writeWav(in, music(6));
    const double input = integratedOf(in);
    ASSERT_TRUE(std::isfinite(input));
    const std::string sets = " --set 'Output=-9 dB' --set 'EQ On=On' --set 'EQ High Gain=6 dB' --set 'Reverb Mix=30%'"
                             " --set 'Compressor On=On' --set 'Compressor Threshold=-30 dB'";

    const fs::path out = folder.path / "matched.wav";
    CliResult result =
        runCli("render " + shellQuoted(in) + " " + shellQuoted(out) + " --bits 16 --match-loudness" + sets);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("(matched: +"), std::string::npos) << result.output;
    EXPECT_NEAR(integratedOf(out), input, 0.1);
    // Without the option the same settings are audibly quieter: the match did the work.
    result = runCli("render " + shellQuoted(in) + " " + shellQuoted(folder.path / "plain.wav") + " --quiet" + sets);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_LT(integratedOf(folder.path / "plain.wav"), input - 3.0);

    // A batch: each file matched to its own input.
    const fs::path quiet = folder.path / "sine.wav";
    writeWav(quiet, sine(4, 1000, -30));
    result = runCli("render " + shellQuoted(in) + " " + shellQuoted(quiet) + " -o " +
                    shellQuoted(folder.path / "batch") + " -j 2 --bits 24 --match-loudness" + sets);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NEAR(integratedOf(folder.path / "batch" / "music.wav"), input, 0.1);
    EXPECT_NEAR(integratedOf(folder.path / "batch" / "sine.wav"), -30.0, 0.1);

    // A sine at fs/4 from 45 degrees peaking at -1 dBFS has its true peak at +2 dBTP: matched
    // after the Output took 6 dB off, it is there again, and said to be.
    const fs::path hot = folder.path / "hot.wav";
    writeWav(hot, sine(3, kRate / 4.0, -1.0 + 20 * std::log10(std::sqrt(2.0)), std::numbers::pi / 4));
    result = runCli("render " + shellQuoted(hot) + " " + shellQuoted(folder.path / "hot-out.wav") +
                    " --tail 0 --match-loudness --set 'Output=-6 dB'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("warning: " + (folder.path / "hot-out.wav").string() +
                                 ": after the loudness match (+6.0 dB) the true peak is +2."),
              std::string::npos)
        << result.output;

    // The figures reported are the file's as written. A loud 60 Hz hum with clicks on it,
    // high-passed: the match lifts the clicks by some 30 dB, far past full scale, and the 16-bit
    // file clips them; the summary gives what `analyze` reads from the file, not the unclipped
    // render's peak.
    Signal hum = sine(3, 60.0, -1.0);
    for (size_t frame = 0; frame < hum.samples.size() / 2; frame += static_cast<size_t>(kRate / 10))
        hum.samples[2 * frame] = hum.samples[2 * frame + 1] = 0.9f;
    const fs::path clicks = folder.path / "clicks.wav", clipped = folder.path / "clicks-16.wav";
    writeWav(clicks, hum);
    result = runCli("render " + shellQuoted(clicks) + " " + shellQuoted(clipped) +
                    " --tail 0 --bits 16 --match-loudness --set 'FX Filter On=On' --set 'FX Filter Type=High pass'"
                    " --set 'FX Filter Cutoff=2.00 kHz'");
    ASSERT_EQ(result.status, 0) << result.output;
    const Json written = analyze(shellQuoted(clipped));
    ASSERT_TRUE(written[0]["truePeakDbtp"].is_number());
    const double writtenPeak = written[0]["truePeakDbtp"].get<double>();
    EXPECT_LT(writtenPeak, 3.0);
    char reported[64];
    std::snprintf(reported, sizeof(reported), "true peak %.1f dBTP (matched", writtenPeak);
    EXPECT_NE(result.output.find(reported), std::string::npos) << result.output;

    // --no-meter skips the figures, never the audio; it cannot be had with the match.
    result =
        runCli("render " + shellQuoted(in) + " " + shellQuoted(folder.path / "unmetered.wav") + " --no-meter" + sets);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("loudness not measured: --no-meter\n"), std::string::npos) << result.output;
    EXPECT_EQ(readBytes(folder.path / "unmetered.wav"), readBytes(folder.path / "plain.wav"));
    result =
        runCli("render " + shellQuoted(in) + " " + shellQuoted(folder.path / "x.wav") + " --no-meter --match-loudness");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_FALSE(fs::exists(folder.path / "x.wav"));

    const fs::path silent = folder.path / "silent.wav";
    writeWav(silent, Signal{2, std::vector<float>(2 * kRate, 0.0f)});
    result = runCli("render " + shellQuoted(silent) + " " + shellQuoted(folder.path / "silent-out.wav") +
                    " --tail 0 --match-loudness");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("the input has no loudness to match (-inf LUFS"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("(matched"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(folder.path / "silent-out.wav"));

    for (const auto& entry : fs::recursive_directory_iterator(folder.path))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

} // namespace
} // namespace Tolvane::Test
