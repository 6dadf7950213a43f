// The command-line host, driven as a user drives it: the built `tolvane` binary.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_runner.h"
#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "quantizer.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

// The shared runner, under the names these tests use.
using Result = CliResult;

Result run(const std::string& arguments)
{
    return runCli(arguments);
}

std::string quoted(const fs::path& path)
{
    return shellQuoted(path);
}

// " --set-normalized ID=VALUE": a parameter set by its id, as a script sets it.
std::string setNormalized(int32_t id, const char* value)
{
    return " --set-normalized " + std::to_string(id) + "=" + value;
}

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved
};

bool writeAudio(const fs::path& path, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.samples.size() / audio.channels));
    sf_close(file);
    return true;
}

Audio readAudio(const fs::path& path)
{
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

Audio testSignal(int channels, int rate, int frames)
{
    Audio audio{channels, rate, {}};
    uint32_t seed = 99;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<int32_t>(seed)) / 4294967296.0f;
            audio.samples.push_back(0.4f * std::sin(0.02f * static_cast<float>(i) * (c + 1)) + noise);
        }
    }
    return audio;
}

class Cli : public testing::Test {
  protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tolvane-cli-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        input = folder / "in.wav";
        ASSERT_TRUE(writeAudio(input, testSignal(2, 44100, 20000)));
    }
    void TearDown() override { fs::remove_all(folder); }

    // Nothing but the input and what the test wrote itself is left in the folder.
    void expectNoLeftovers(const std::vector<std::string>& allowed)
    {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "in.wav" || std::find(allowed.begin(), allowed.end(), name) != allowed.end())
                << "left behind: " << name;
        }
    }

    fs::path folder;
    fs::path input;
};

TEST_F(Cli, RenderMatchesTheEngine)
{
    // Delay and Reverb on, set by id as a script would; no tail so the lengths match.
    const fs::path output = folder / "out.wav";
    const Result result = run("render " + quoted(input) + " " + quoted(output) + " --quiet --tail 0 --block 300" +
                              setNormalized(ParamId::kDelayMix, "0.5") + setNormalized(ParamId::kReverbMix, "0.4") +
                              setNormalized(ParamId::kOutput, "0.5"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    const Audio rendered = readAudio(output);
    const Audio source = readAudio(input);
    ASSERT_EQ(rendered.samples.size(), source.samples.size());
    EXPECT_EQ(rendered.rate, 44100);

    auto engine = std::make_unique<FxEngine>();
    engine->prepare(44100.0);
    engine->values[ParamId::kDelayMix] = paramSpecFor(ParamId::kDelayMix).normalizedToPlain(0.5);
    engine->values[ParamId::kReverbMix] = paramSpecFor(ParamId::kReverbMix).normalizedToPlain(0.4);
    engine->outputGainTarget = std::pow(10.0, paramSpecFor(ParamId::kOutput).normalizedToPlain(0.5) * 0.05);
    // Settled as tolvane settles it: 131 072 frames of silence (at least two seconds) in the
    // render's blocks, then a reset (the plug-in's deactivation and activation).
    {
        std::vector<float> silenceLeft(300), silenceRight(300);
        for (int64_t done = 0; done < 131072; done += 300) {
            std::fill(silenceLeft.begin(), silenceLeft.end(), 0.0f);
            std::fill(silenceRight.begin(), silenceRight.end(), 0.0f);
            engine->process(silenceLeft.data(), silenceRight.data(),
                            static_cast<int32_t>(std::min<int64_t>(300, 131072 - done)));
        }
        engine->reset();
    }
    const size_t frames = source.samples.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = source.samples[2 * i];
        right[i] = source.samples[2 * i + 1];
    }
    for (size_t start = 0; start < frames; start += 300) {
        const auto n = static_cast<int32_t>(std::min<size_t>(300, frames - start));
        engine->process(left.data() + start, right.data() + start, n);
    }
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(rendered.samples[2 * i], left[i]) << i;
        ASSERT_EQ(rendered.samples[2 * i + 1], right[i]) << i;
    }
}

// Every slot of the chain emptied, so the Output stage alone (or one effect) acts.
const std::string kEmptyChain = [] {
    std::string sets;
    for (int slot = 1; slot <= kNumChainSlots; ++slot)
        sets += " --set 'FX Chain " + std::to_string(slot) + "=Empty'";
    return sets;
}();

TEST_F(Cli, OutputLevelHoldsFromTheFirstSample)
{
    // A steady tone: the level is the ratio of output to input, sample by sample.
    Audio tone{2, 48000, {}};
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            tone.samples.push_back(0.5f * std::sin(0.07f * static_cast<float>(i) + static_cast<float>(c)));
    const fs::path in = folder / "tone.wav";
    ASSERT_TRUE(writeAudio(in, tone));
    const struct {
        const char* output;
        const char* options;
        double decibels;
    } cases[] = {
        {"Output=-24 dB", "", -24.0},
        {"Output=+12 dB", "", 12.0},
        {"Output=-6 dB", "--block 1", -6.0},
        {"Output=-24 dB", "--block 8192", -24.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.options);
        const fs::path out = folder / "out.wav";
        const Result result = run("render " + quoted(in) + " " + quoted(out) + " --quiet --tail 0 " + c.options +
                                  kEmptyChain + " --set '" + c.output + "'");
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.samples.size(), tone.samples.size());
        // The first 10 ms (480 frames) and every sample after them.
        for (size_t i = 0; i < audio.samples.size(); ++i) {
            if (std::abs(tone.samples[i]) < 0.01f)
                continue;
            const double level = 20.0 * std::log10(std::abs(audio.samples[i] / tone.samples[i]));
            ASSERT_NEAR(level, c.decibels, 0.05) << "sample " << i;
        }
    }
}

TEST_F(Cli, FirstEchoLandsAtTheDelayTime)
{
    // An impulse, then silence: the Delay alone in the chain, fully wet, without feedback.
    Audio impulse{2, 48000, std::vector<float>(2 * 48000 * 2, 0.0f)};
    impulse.samples[0] = impulse.samples[1] = 1.0f;
    const fs::path in = folder / "impulse.wav";
    ASSERT_TRUE(writeAudio(in, impulse));
    const struct {
        const char* time;
        int frames;
    } cases[] = {{"20 ms", 960}, {"90 ms", 4320}, {"1.2 s", 57600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const fs::path out = folder / "out.wav";
        const Result result = run(
            "render " + quoted(in) + " " + quoted(out) + " --quiet --tail 0" + kEmptyChain +
            " --set 'FX Chain 12=Delay' --set 'Delay Mix=100%' --set 'Delay Feedback=0%' --set 'Delay Time=" + c.time +
            "'");
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.samples.size(), impulse.samples.size());
        // The dry impulse at 0, then nothing until the echo, at full level.
        int first = -1;
        for (size_t i = 1; i < audio.samples.size() / 2 && first < 0; ++i)
            if (std::abs(audio.samples[2 * i]) > 1e-3f)
                first = static_cast<int>(i);
        EXPECT_EQ(first, c.frames);
        ASSERT_GT(first, 0);
        EXPECT_NEAR(audio.samples[2 * static_cast<size_t>(first)], 1.0f, 1e-3f);
    }
}

// Constant offsets through the chain at the settings the README gives: Rectify turns silence into
// -0.6 x its Drive's attenuation x Mix, a high-pass after it takes that out, and the Reverb's
// eight combs all resonate at DC, gaining 1 + 3 x Mix x 8 x 0.015 x 2 / (1 - feedback).
TEST_F(Cli, ConstantOffsetsAreAsDocumented)
{
    const double rectify = -0.6 / (std::log2(4.0) * 0.28 + 1.0);  // Drive 4x, Mix 100 %
    const double feedback = static_cast<float>(0.7 * 0.28 + 0.7); // Size 70 %
    const struct {
        const char* name;
        float input;
        std::string sets;
        double from;     // seconds from which the output holds...
        double expected; // ...this value...
        double within;   // ...this closely
    } cases[] = {
        {"Rectify at its defaults", 0.0f, " --set 'Distortion On=On' --set 'Distortion Type=Rectify'", 0.01, rectify,
         1e-4},
        {"Rectify, then the Filter's 20 Hz high-pass", 0.0f,
         " --set 'Distortion On=On' --set 'Distortion Type=Rectify' --set 'FX Filter On=On' --set 'FX Filter "
         "Type=High pass' --set 'FX Filter Cutoff=20 Hz'",
         0.25, 0.0, 1e-6},
        {"the Reverb at Size 70 %, fully wet", 0.01f,
         kEmptyChain + " --set 'FX Chain 13=Reverb' --set 'Reverb Mix=100%' --set 'Reverb Size=70%'", 3.0,
         0.01 * (1.0 + 3.0 * 8.0 * 0.015 * 2.0 / (1.0 - feedback)), 1e-4},
    };
    const int rate = 48000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Audio constant{2, rate, std::vector<float>(2 * 4 * rate, c.input)};
        const fs::path in = folder / "constant.wav";
        const fs::path out = folder / "out.wav";
        ASSERT_TRUE(writeAudio(in, constant));
        const Result result = run("render " + quoted(in) + " " + quoted(out) + " --quiet --tail 0" + c.sets);
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.samples.size(), constant.samples.size());
        for (size_t i = static_cast<size_t>(2 * c.from * rate); i < audio.samples.size(); ++i)
            ASSERT_NEAR(audio.samples[i], c.expected, c.within) << "frame " << i / 2;
    }
}

// What tolvane says it understood of a --set, and what it warns about, without rendering.
TEST_F(Cli, SaysWhatWasUnderstood)
{
    const struct {
        std::string set;
        std::string shown;                 // the line for the setting
        std::vector<std::string> messages; // warnings and notes, in part
        std::string plugin = "";
    } cases[] = {
        {"FX Filter Cutoff=2 kHz", "FX Filter Cutoff = 2.00 kHz", {}},
        {"FX Filter Cutoff=2k",
         "FX Filter Cutoff = 20 Hz",
         {"does not read 'k' and took 2 Hz", "outside the range 20 Hz .. 20.00 kHz; clamped to 20 Hz"}},
        {"FX Filter Cutoff=2 khz", "FX Filter Cutoff = 20 Hz", {"does not read 'khz'", "type '2 kHz'", "clamped"}},
        {"FX Filter Cutoff=2 KHz", "FX Filter Cutoff = 20 Hz", {"does not read 'KHz'", "type '2 kHz'", "clamped"}},
        {"Delay Time=250 ms", "Delay Time = 250 ms", {}},
        {"Delay Time=250ms", "Delay Time = 250 ms", {}},
        {"Delay Time=250", "Delay Time = 1.50 s", {"clamped to 1.50 s", "a number without a unit is read in s"}},
        {"Delay Time=2000 ms", "Delay Time = 1.50 s", {"clamped to 1.50 s"}},
        {"Delay Time=0.02", "Delay Time = 20 ms", {}},
        {"Compressor Attack=250ms", "Compressor Attack = 100 ms", {"clamped to 100 ms"}},
        {"Reverb Mix=0,25", "Reverb Mix = 0%", {"does not read ',25'", "the decimal point is '.': type '0.25'"}},
        {"Reverb Mix=25%", "Reverb Mix = 25%", {}},
        // A bare number between 0 and 1 for a percent is read as percent, and said to be.
        {"Reverb Mix=0.5", "Reverb Mix = 0%", {"warning: Reverb Mix: 0.5 is read as 0.5 %; for half, write 50%"}},
        {"Delay Feedback=0.35", "Delay Feedback = 0%", {"Delay Feedback: 0.35 is read as 0.35 %; for 35 %, write 35%"}},
        {"Phaser Feedback=-.25", "Phaser Feedback = -0%", {"-.25 is read as -.25 %; for -25 %, write -25%"}},
        {"Reverb Mix=0.5%", "Reverb Mix = 0%", {}},
        {"Reverb Mix=1", "Reverb Mix = 1%", {}},
        {"Reverb Mix=0", "Reverb Mix = 0%", {}},
        {"Output=\u2212"
         "6 dB",
         "Output = -6.0 dB",
         {"U+2212 minus sign; passed as '-6 dB'"}},
        {"Output=-30", "Output = -24.0 dB", {"clamped to -24.0 dB"}},
        {"Output=12 dB", "Output = 12.0 dB", {}},
        {"FX Chain 13=reverb", "FX Chain 13 = Reverb", {"'reverb' passed as 'Reverb'"}},
        {"Phaser Stages=8 STAGES", "Phaser Stages = 8 stages", {"passed as '8 stages'"}},
        {"Bitcrusher Bits=40", "Bitcrusher Bits = 16", {"outside the range 2 .. 16; clamped to 16"}},
        {"EQ Mid Width (Q)=Q 9", "EQ Mid Width (Q) = Q 8.00", {"clamped to Q 8.00"}},
        {"Reverb Mix=50 percent", "Reverb Mix = 50%", {"does not read 'percent'"}},
        // A setting of an effect that is switched off, or in no slot, is read and said to be idle.
        {"Phaser Mix=50%",
         "Phaser Mix = 50%",
         {"warning: a setting cannot change the output: Phaser Mix (the Phaser is switched off: Phaser On is Off)"}},
        {"Threshold=-90", "Threshold = -80.000000", {"clamped to -80.000000"}, "/usr/lib/vst3/ZamComp.vst3"},
        {"Threshold=-30 dB", "Threshold = -30.000000", {}, "/usr/lib/vst3/ZamComp.vst3"},
    };
    const fs::path out = folder / "out.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        if (!c.plugin.empty() && !fs::exists(c.plugin))
            continue; // zam-plugins is not installed
        const std::string plugin = c.plugin.empty() ? "" : " --plugin " + c.plugin;
        const Result result =
            run("render " + quoted(input) + " " + quoted(out) + " --dry-run --set '" + c.set + "'" + plugin);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("\n  " + c.shown + "\n"), std::string::npos) << result.output;
        for (const auto& message : c.messages)
            EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        const bool expectsWarning = std::any_of(c.messages.begin(), c.messages.end(), [](const std::string& m) {
            return m.find("passed as") == std::string::npos && m.find("cannot change the output") == std::string::npos;
        });
        // Most cases set an effect that is off by default: that warning aside, the texts' own.
        std::string readWarnings;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("warning:") != std::string::npos &&
                line.find("cannot change the output") == std::string::npos)
                readWarnings += line + "\n";
        EXPECT_EQ(!readWarnings.empty(), expectsWarning) << result.output;
        EXPECT_NE(result.output.find("nothing was rendered"), std::string::npos);
        expectNoLeftovers({});
    }

    // A render goes on despite a warning, says so even when quiet, and a setting made twice is
    // named.
    const Result result = run("render " + quoted(input) + " " + quoted(out) +
                              " --quiet --tail 0 --set 'Reverb Mix=0,25' --set 'Delay Mix=10%' --set 'Delay Mix=20%'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("warning: Reverb Mix: '0,25'"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Delay Mix is set more than once; the last ('Delay Mix=20%') holds"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Settings"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(Cli, RepeatedEffectIsNamed)
{
    const std::string chainWarning = "is selected in FX Chain slots";
    const struct {
        const char* name;
        std::string sets;
        std::vector<std::string> warnings; // none: no chain warning at all
    } cases[] = {
        {"the default chain", "", {}},
        {"README's old example",
         "--set 'FX Chain 1=Reverb' --set 'Reverb Mix=40%'",
         {"Reverb is selected in FX Chain slots 1 and 13, which share one Reverb state",
          "--set \"FX Chain 13=Empty\""}},
        {"moved, the old slot cleared", "--set 'FX Chain 1=Reverb' --set 'FX Chain 13=Empty'", {}},
        {"--help's old example",
         "--set 'FX Chain 3=Reverb' --set 'Reverb Mix=30%'",
         {"Reverb is selected in FX Chain slots 3 and 13"}},
        {"three slots",
         "--set 'FX Chain 1=Delay' --set 'FX Chain 5=Delay'",
         {"Delay is selected in FX Chain slots 1, 5 and 12"}},
        {"two effects",
         "--set 'FX Chain 2=Heat' --set 'FX Chain 13=Delay'",
         {"Heat is selected in FX Chain slots 1 and 2", "Delay is selected in FX Chain slots 12 and 13"}},
        {"emptied slots never count", kEmptyChain, {}},
    };
    const fs::path out = folder / "out.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run("render " + quoted(input) + " " + quoted(out) + " --dry-run --quiet " + c.sets);
        EXPECT_EQ(result.status, 0) << result.output;
        if (c.warnings.empty()) {
            EXPECT_EQ(result.output.find(chainWarning), std::string::npos) << result.output;
        }
        for (const auto& warning : c.warnings)
            EXPECT_NE(result.output.find(warning), std::string::npos) << result.output;
    }

    // A preset that holds a repeat is named when it is saved and when it is used.
    const fs::path preset = folder / "twice.vstpreset";
    Result result = run("preset save " + quoted(preset) + " --quiet --set 'FX Chain 2=Reverb'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Reverb is selected in FX Chain slots 2 and 13"), std::string::npos) << result.output;
    result = run("render " + quoted(input) + " " + quoted(out) + " --dry-run --quiet --preset " + quoted(preset));
    EXPECT_NE(result.output.find("Reverb is selected in FX Chain slots 2 and 13"), std::string::npos) << result.output;
}

// Words of a shell command line, quotes removed; stops at a redirection or a comment.
std::vector<std::string> shellWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if ((c == '#' || c == '>') && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Every example the README and the help texts give runs as shown (its files replaced by the
// test's) and selects no effect in two slots.
TEST_F(Cli, ExamplesWorkAndRepeatNoEffect)
{
    std::string texts;
    std::ifstream readme(TOLVANE_README_PATH);
    texts.assign(std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>());
    for (const char* help : {"--help", "render --help", "params --help", "preset save --help", "preset show --help",
                             "preset list --help", "plot --help", "demo --help", "analyze --help"})
        texts += "\n" + run(help).output;
    // Every preset an example names is this one.
    const fs::path preset = folder / "example.vstpreset";
    ASSERT_EQ(run("preset save " + quoted(preset) + " --quiet").status, 0);
    int examples = 0;
    std::set<std::string> shown; // the commands and some options the examples use
    std::istringstream lines(texts);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words = shellWords(line);
        if (words.size() < 2 || line.find("[OPTIONS]") != std::string::npos) // a usage line
            continue;
        const std::string program = words[0];
        if (program != "tolvane" && program != "build/tolvane" && program != "tolvane.exe" &&
            program != "build-win/tolvane.exe")
            continue;
        SCOPED_TRACE(line);
        // A preset made from a table keeps its name (the table's preset), in the test's folder;
        // the table is the repository's.
        const auto table = std::find(words.begin(), words.end(), "--table");
        if (table != words.end() && table + 1 != words.end() && fs::path(*(table + 1)).is_relative())
            *(table + 1) = (fs::path(TOLVANE_README_PATH).parent_path() / *(table + 1)).string();
        for (auto& word : words)
            if (fs::path(word).extension() == ".vstpreset")
                word = table != words.end() ? (folder / fs::path(word).filename()).string() : preset.string();
        // Pictures are drawn in the test's folder.
        const auto plot = std::find(words.begin(), words.end(), "--plot");
        if (plot != words.end() && plot + 1 != words.end())
            *(plot + 1) = (folder / fs::path(*(plot + 1)).filename()).string();
        const auto outputDir = std::find_if(words.begin(), words.end(),
                                            [](const std::string& w) { return w == "-o" || w == "--output-dir"; });
        if (words[1] == "render" && outputDir != words.end() && outputDir + 1 != words.end()) {
            // IN... -o DIR: the inputs become the test's input, the folder one of the test's.
            *(outputDir + 1) = (folder / "batch").string();
            const auto firstOption =
                std::find_if(words.begin() + 2, words.end(), [](const std::string& w) { return w[0] == '-'; });
            words.erase(words.begin() + 2, firstOption);
            words.insert(words.begin() + 2, input.string());
            words.push_back("--dry-run");
        } else if (words[1] == "render" && words.size() >= 4) {
            words[2] = input.string();
            words[3] = (folder / ("out" + fs::path(words[3]).extension().string())).string();
            words.push_back("--dry-run");
        } else if (words[1] == "preset") {
        } else if (words[1] == "plot" && words.size() >= 3) {
            words[2] = (folder / ("plot" + fs::path(words[2]).extension().string())).string();
        } else if (words[1] == "demo") {
            words.resize(2);
            words.push_back((folder / "demo.wav").string());
        } else if (words[1] == "analyze") {
            for (size_t i = 2; i < words.size(); ++i)
                if (words[i][0] != '-')
                    words[i] = input.string();
        } else if (words[1] != "params") {
            continue;
        }
        std::string command;
        for (size_t i = 1; i < words.size(); ++i)
            command += " '" + words[i] + "'";
        const Result result = run(command);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
        ++examples;
        for (const std::string& word : words)
            if (word == words[1] || word == "list" || word == "--table" || word == "--plot" || word == "--preset")
                shown.insert(word);
    }
    EXPECT_GE(examples, 10);
    // The commands and options that came with the presets and pictures have examples too.
    for (const char* kind :
         {"render", "params", "preset", "list", "--table", "plot", "--plot", "--preset", "demo", "analyze"})
        EXPECT_TRUE(shown.count(kind)) << "no example of " << kind;
}

TEST_F(Cli, FormatsChannelsAndTail)
{
    const fs::path mono = folder / "mono.flac";
    ASSERT_TRUE(writeAudio(mono, testSignal(1, 48000, 4800), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    struct Case {
        std::string output;
        std::string options;
        int channels;
        int frames;
    };
    const Case cases[] = {
        {"a.wav", "--tail 0.5", 1, 4800 + 24000},
        {"b.flac", "--tail 0 --bits 24", 1, 4800},
        {"c.aiff", "--tail 0 --bits 16", 1, 4800},
        {"d.ogg", "--tail 0", 1, 4800},
        {"e.wav", "", 1, 4800 + 9600}, // auto: the output is quiet at once, 200 ms of it end the tail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Result result = run("render " + quoted(mono) + " " + quoted(folder / c.output) + " --quiet " + c.options);
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio audio = readAudio(folder / c.output);
        EXPECT_EQ(audio.channels, c.channels);
        EXPECT_EQ(audio.rate, 48000);
        EXPECT_EQ(static_cast<int>(audio.samples.size()), c.frames * c.channels);
    }
}

double peakDb(const Audio& audio, size_t firstFrame, size_t lastFrame)
{
    float peak = 0.0f;
    for (size_t i = firstFrame * audio.channels; i < lastFrame * audio.channels && i < audio.samples.size(); ++i)
        peak = std::max(peak, std::abs(audio.samples[i]));
    return 20.0 * std::log10(std::max(peak, 1e-30f));
}

TEST_F(Cli, TailsEndWhenTheSoundEnds)
{
    // A second of noise, then the file ends.
    Audio burst = testSignal(2, 48000, 48000);
    const fs::path in = folder / "burst.wav";
    ASSERT_TRUE(writeAudio(in, burst));
    const std::string reverb = " --set 'Reverb Size=100%' --set 'Reverb Mix=50%'";
    const std::string endlessDelay = " --set 'Delay Mix=50%' --set 'Delay Time=1.5 s' --set 'Delay Feedback=95%'";
    const struct {
        const char* name;
        std::string options;
        double minSeconds, maxSeconds; // the tail's length
        bool endsQuiet;                // its last 200 ms below -96 dBFS, the frame before them not
        bool cut;                      // a warning that the limit (60 s, or --max-tail) cut it
    } cases[] = {
        {"dry, auto by default", "", 0.2, 0.2, true, false},
        {"dry, auto", "--tail auto", 0.2, 0.2, true, false},
        {"none", "--tail 0", 0.0, 0.0, false, false},
        {"fixed", "--tail 1.5", 1.5, 1.5, false, false},
        {"fixed, small blocks", "--tail 0.25 --block 7", 0.25, 0.25, false, false},
        {"the largest Reverb", reverb, 4.0, 59.0, true, false},
        {"the largest Reverb, small blocks", reverb + " --block 33", 4.0, 59.0, true, false},
        {"echoes after a gap", " --set 'Delay Mix=50%' --set 'Delay Time=1.5 s' --set 'Delay Feedback=30%'", 5.0, 59.0,
         true, false},
        {"a Delay that never dies", endlessDelay, 60.0, 60.0, false, true},
        // --max-tail caps the automatic tail, and says so when it cut one; a tail that ends
        // before it is left as it is.
        {"the largest Reverb, capped", reverb + " --max-tail 2.5", 2.5, 2.5, false, true},
        {"dry, capped", "--max-tail 2.5", 0.2, 0.2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder / "out.wav";
        const Result result = run("render " + quoted(in) + " " + quoted(out) + " --quiet " + c.options);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find(" s tail limit; the tail ends there") != std::string::npos, c.cut)
            << result.output;
        const Audio audio = readAudio(out);
        const size_t frames = audio.samples.size() / 2;
        const double tail = static_cast<double>(frames - 48000) / 48000.0;
        EXPECT_GE(tail, c.minSeconds - 1e-9);
        EXPECT_LE(tail, c.maxSeconds + 1e-9);
        if (c.endsQuiet) {
            EXPECT_LT(peakDb(audio, frames - 9600, frames), -96.0);
            EXPECT_GE(peakDb(audio, frames - 9601, frames - 9600), -96.0 - 1e-9);
        }
    }

    // The old fixed three seconds cut the largest Reverb while it still sounds.
    const Result result = run("render " + quoted(in) + " " + quoted(folder / "cut.wav") + " --quiet --tail 3" + reverb);
    ASSERT_EQ(result.status, 0) << result.output;
    const Audio cut = readAudio(folder / "cut.wav");
    EXPECT_GT(peakDb(cut, cut.samples.size() / 2 - 4800, cut.samples.size() / 2), -40.0);

    // A steady offset is silence too: the Rectify distortion turns silence into a constant
    // (about -0.385), which ends the tail like any other quiet output instead of running to the
    // 60 s limit, whether the input before it sounded or was silent.
    const fs::path silence = folder / "silence.wav";
    ASSERT_TRUE(writeAudio(silence, Audio{2, 48000, std::vector<float>(2 * 48000 * 3, 0.0f)}));
    const std::string rectify = " --set 'Distortion On=On' --set 'Distortion Type=Rectify'";
    for (const fs::path& source : {in, silence}) {
        SCOPED_TRACE(source.filename().string());
        const fs::path out = folder / "offset.wav";
        const Result offset = run("render " + quoted(source) + " " + quoted(out) + " --quiet" + rectify);
        ASSERT_EQ(offset.status, 0) << offset.output;
        EXPECT_EQ(offset.output.find("60 s tail limit"), std::string::npos) << offset.output;
        const Audio audio = readAudio(out);
        const size_t inputFrames = source == in ? 48000 : 3 * 48000;
        const double tail = static_cast<double>(audio.samples.size() / 2 - inputFrames) / 48000.0;
        EXPECT_GE(tail, 0.2 - 1e-9);
        EXPECT_LE(tail, 1.5);
        // It ends on the offset, held steady over its last 200 ms.
        const float last = audio.samples.back();
        EXPECT_LT(last, -0.3f);
        for (size_t i = audio.samples.size() - 2 * 9600; i < audio.samples.size(); ++i)
            ASSERT_NEAR(audio.samples[i], last, 1e-5) << i;
    }
}

struct ErrorCase {
    const char* name;
    std::string arguments; // IN and OUT as {in} and {out}
    int status;
    std::vector<std::string> messages;
};

TEST_F(Cli, ErrorsAreClearAndLeaveNoOutput)
{
    const fs::path text = folder / "notes.wav";
    std::ofstream(text) << "this is not audio";
    const fs::path surround = folder / "surround.wav";
    ASSERT_TRUE(writeAudio(surround, testSignal(6, 48000, 100)));
    const fs::path emptyBundle = folder / "Empty.vst3";
    fs::create_directories(emptyBundle);
    // A sample rate no audio interface has: the plug-in refuses it.
    ASSERT_TRUE(writeAudio(folder / "rate.wav", Audio{1, 20000000, std::vector<float>(100, 0.0f)}));

    const std::vector<ErrorCase> cases = {
        {"missing input", "render {folder}/missing.wav {out}", 1, {"not found"}},
        {"not audio", "render " + quoted(text) + " {out}", 1, {"cannot read"}},
        {"too many channels", "render " + quoted(surround) + " {out}", 1, {"6 channels", "mono and stereo"}},
        {"same file", "render {in} {in}", 2, {"same file"}},
        {"unknown title", "render {in} {out} --set 'Dely Tme=250 ms'", 2, {"unknown parameter", "'Delay Time'"}},
        {"refused list text",
         "render {in} {out} --set 'Distortion Type=Hard'",
         2,
         {"does not take", "'Soft clip'", "'Crunch'"}},
        {"refused number", "render {in} {out} --set 'Delay Time=soon'", 2, {"does not take"}},
        {"no equals", "render {in} {out} --set 'Delay Time'", 2, {"TITLE=TEXT"}},
        {"bad normalized", "render {in} {out}" + setNormalized(ParamId::kDelayMix, "2"), 2, {"from 0 to 1"}},
        {"unknown id", "render {in} {out} --set-normalized 12=0.5", 2, {"no parameter with id 12"}},
        {"missing module", "render {in} {out} --plugin {folder}/Nothing.vst3", 1, {"no such module"}},
        {"not a module", "render {in} {out} --plugin " + quoted(emptyBundle), 1, {"not a VST 3 module"}},
        {"unknown extension", "render {in} {folder}/out.mp9", 2, {"output format"}},
        {"flac at 32 bits", "render {in} {folder}/out.flac --bits 32", 2, {"out.flac: FLAC holds 16 or 24"}},
        {"output is a folder", "render {in} {folder}", 2, {"is a folder", "--output-dir"}},
        {"a third file", "render {in} {out} {folder}/x.wav", 2, {"render needs IN and OUT"}},
        {"bad channels", "render {in} {out} --channels 3", 2, {"--channels"}},
        {"no-clobber and the input", "render {in} {in} --no-clobber", 2, {"same file"}},
        {"a rate the plug-in refuses", "render {folder}/rate.wav {out}", 1, {"rate.wav: Tolvane FX refused"}},
        {"bad block", "render {in} {out} --block 0", 2, {"--block"}},
        {"bad tail", "render {in} {out} --tail soon", 2, {"--tail", "auto or seconds", "'soon'"}},
        {"negative tail", "render {in} {out} --tail -1", 2, {"--tail"}},
        {"unknown option", "render {in} {out} --louder", 2, {"render does not take --louder"}},
        {"missing preset", "render {in} {out} --preset {folder}/none.vstpreset", 1, {"preset file not found"}},
        {"not a preset", "render {in} {out} --preset " + quoted(text), 1, {"not a VST 3 preset"}},
        {"unknown command", "mix {in}", 2, {"unknown command"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = c.arguments;
        const auto replace = [&](const std::string& key, const std::string& value) {
            for (size_t at = arguments.find(key); at != std::string::npos; at = arguments.find(key))
                arguments.replace(at, key.size(), value);
        };
        replace("{in}", quoted(input));
        replace("{out}", quoted(folder / "out.wav"));
        replace("{folder}", folder.string());
        const Result result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        for (const auto& message : c.messages)
            EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        expectNoLeftovers({"notes.wav", "surround.wav", "Empty.vst3", "rate.wav"});
    }
    // The input itself is never touched.
    EXPECT_EQ(readAudio(input).samples, testSignal(2, 44100, 20000).samples);
}

TEST_F(Cli, PresetSavedLoadedAndRendered)
{
    const fs::path preset = folder / "echo.vstpreset";
    const std::string sets = " --set 'Delay Mix=35%' --set 'Delay Time=120 ms' --set 'FX Chain 1=Delay'";
    Result result = run("preset save " + quoted(preset) + sets + " --quiet");
    ASSERT_EQ(result.status, 0) << result.output;
    std::ifstream file(preset, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "VST3");

    result = run("render " + quoted(input) + " " + quoted(folder / "a.wav") + " --quiet --preset " + quoted(preset));
    ASSERT_EQ(result.status, 0) << result.output;
    result = run("render " + quoted(input) + " " + quoted(folder / "b.wav") + " --quiet" + sets);
    ASSERT_EQ(result.status, 0) << result.output;
    const Audio a = readAudio(folder / "a.wav");
    const Audio b = readAudio(folder / "b.wav");
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, readAudio(input).samples);
}

TEST_F(Cli, OptionsACommandDoesNotUseAreRefused)
{
    const fs::path preset = folder / "p.vstpreset";
    ASSERT_EQ(run("preset save " + quoted(preset) + " --quiet").status, 0);
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"demo {out} --set 'Heat Mix=50%'", "demo does not take --set"},
        {"demo {out} --preset {preset}", "demo does not take --preset"},
        {"demo {out}" + setNormalized(ParamId::kDelayMix, "0.5"), "demo does not take --set-normalized"},
        {"demo {out} --tail 0", "demo does not take --tail"},
        {"params --set 'Heat Mix=50%'", "params does not take --set"},
        {"params --bits 16", "params does not take --bits"},
        {"preset save {folder}/new.vstpreset --json", "save does not take --json"},
        {"preset save {folder}/new.vstpreset --bits=24", "save does not take --bits"},
        {"preset show {preset} --set 'Heat Mix=50%'", "show does not take --set"},
        {"render {in} {out} --json", "render does not take --json"},
        {"render {in} {out} {folder}/third.wav", "render needs IN and OUT"},
        {"preset", "preset needs a command"},
        {"preset load {preset}", "unknown command 'preset load' (preset takes save, show or list)"},
        {"preset list --set 'Heat Mix=50%'", "list does not take --set"},
        {"preset show {preset} --table {folder}/table.txt", "show does not take --table"},
        {"params --table {folder}/table.txt", "params does not take --table"},
        {"plot {folder}/p.png --bits 16", "plot does not take --bits"},
        {"plot {folder}/p.png --plot {folder}/q.png", "plot does not take --plot"},
        {"render {in} {out} --level -6", "render does not take --level"},
        {"demo {out} --plot {folder}/p.png", "demo does not take --plot"},
        {"render {in} -o {folder}/many --plot {folder}/p.png", "--plot draws one render"},
        {"analyze {in} --set 'Heat Mix=50%'", "analyze does not take --set"},
        {"analyze {in} --plugin {folder}", "analyze does not take --plugin"},
        {"params --match-loudness", "params does not take --match-loudness"},
        {"analyze", "FILES is required"},
    };
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", quoted(input)},
                                         {"{out}", quoted(folder / "out.wav")},
                                         {"{preset}", quoted(preset)},
                                         {"{folder}", folder.string()}})
            for (size_t at = arguments.find(key); at != std::string::npos; at = arguments.find(key))
                arguments.replace(at, key.size(), value);
        SCOPED_TRACE(arguments);
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        expectNoLeftovers({"p.vstpreset"});
    }
}

TEST_F(Cli, PresetsStartFromPresetsAndShowTheirSettings)
{
    const fs::path old = folder / "old.vstpreset";
    const fs::path derived = folder / "new.vstpreset";
    ASSERT_EQ(run("preset save " + quoted(old) + " --quiet --set 'Delay Time=90 ms' --set 'Delay Mix=30%'").status, 0);
    Result result = run("preset save " + quoted(derived) + " --preset " + quoted(old) + " --set 'Delay Feedback=20%'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("on " + old.string()), std::string::npos) << result.output;

    // The new preset holds the old one's settings and the new one.
    result = run("preset show " + quoted(derived));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string differ = "3 of " + std::to_string(kNumExposedParams) + " parameters differ from the defaults";
    EXPECT_NE(result.output.find(differ), std::string::npos) << result.output;
    for (const char* line : {"Delay Time            = 90 ms      (default 375 ms)",
                             "Delay Feedback        = 20%        (default 35%)", "Delay Mix             = 30%"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    EXPECT_NE(result.output.find("Reverb Mix            = 0%\n"), std::string::npos) << result.output;

    result = run("preset show " + quoted(derived) + " --json");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("\"title\": \"Delay Feedback\",\n      \"value\": \"20%\""), std::string::npos)
        << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '{'), kNumExposedParams + 1);

    // params lists the values a preset holds beside the defaults.
    result = run("params --preset " + quoted(derived));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Default     Value       Range"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Delay Time             Dly Time   ms, s    375 ms      90 ms       20 ms .. 1.50 s"),
              std::string::npos)
        << result.output;
    result = run("params --json --preset " + quoted(derived));
    EXPECT_NE(result.output.find("\"value\": \"30%\""), std::string::npos) << result.output;

    // A preset that is not there, or is no preset, is named.
    for (const auto& [file, message] : {std::pair<std::string, std::string>{"none.vstpreset", "preset file not found"},
                                        {"in.wav", "not a VST 3 preset"}}) {
        for (const std::string command : {"preset show ", "params --preset ", "preset save x.vstpreset --preset "}) {
            result = run(command + quoted(folder / file));
            EXPECT_EQ(result.status, 1) << command << result.output;
            EXPECT_NE(result.output.find(message), std::string::npos) << command << result.output;
            EXPECT_NE(result.output.find(file), std::string::npos) << command << result.output;
        }
    }
    expectNoLeftovers({"old.vstpreset", "new.vstpreset"});
}

TEST_F(Cli, ParamsListsWhatAHostSees)
{
    Result result = run("params");
    ASSERT_EQ(result.status, 0) << result.output;
    // A table: a header row, then one aligned row a parameter, short titles included.
    std::istringstream lines(result.output);
    std::string header, output;
    std::getline(lines, header);
    std::getline(lines, output);
    EXPECT_EQ(header,
              " #    Id  Title                  Short      Unit     Default     Range                  Steps  Values");
    EXPECT_EQ(output, " 0  2000  Output                 Output     dB       0.0 dB      -24.0 dB .. 12.0 dB");
    // Units as the values are shown: a time shown in ms and s lists both.
    for (const char* row : {"\n38   131  Compressor Attack      Attack     ms       5 ms ",
                            "\n64    47  Delay Time             Dly Time   ms, s    375 ms      20 ms .. 1.50 s\n"})
        EXPECT_NE(result.output.find(row), std::string::npos) << row << "\n" << result.output;
    EXPECT_NE(result.output.find("13  Empty | Heat | Distortion"), std::string::npos);
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), kNumExposedParams + 1);
    result = run("params --json");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '{'), kNumExposedParams);
    EXPECT_NE(result.output.find("\"title\": \"FX Chain 13\""), std::string::npos);

    // Every parameter's listed units are those its displayed values carry, in the order they
    // appear from the lowest value up: the text around the number of the catalogue's display
    // text at 2001 points of its range (none for lists and bare numbers). The unit it declares
    // to hosts is kept beside them.
    for (const FxParamSpec& param : detail::kExposedRows) {
        SCOPED_TRACE(param.title);
        std::vector<std::string> shown;
        for (int k = 0; k <= 2000 && param.kind != ParamKind::kList; ++k) {
            char text[64];
            param.formatValue(param.normalizedToPlain(k / 2000.0), text, sizeof(text));
            // The text without its (first) number and the blanks around it: "Q 2.50" gives
            // "Q", "4.0:1" gives ":1".
            std::string unit = text;
            const size_t digit = unit.find_first_of("0123456789");
            if (digit != std::string::npos) {
                size_t first = digit, last = unit.find_first_not_of("0123456789.", digit);
                while (first > 0 && std::strchr("+-.", unit[first - 1]))
                    --first;
                unit.erase(first, (last == std::string::npos ? unit.size() : last) - first);
            }
            const size_t start = unit.find_first_not_of(' ');
            unit = start == std::string::npos ? "" : unit.substr(start);
            while (!unit.empty() && unit.back() == ' ')
                unit.pop_back();
            if (!unit.empty() && std::find(shown.begin(), shown.end(), unit) == shown.end())
                shown.push_back(unit);
        }
        std::string expected;
        for (const std::string& unit : shown)
            expected += (expected.empty() ? "" : ", ") + unit;
        const std::string title = "\"title\": \"" + std::string(param.title) + "\"";
        const size_t at = result.output.find(title);
        ASSERT_NE(at, std::string::npos);
        const size_t units = result.output.find("\"units\": \"", at);
        ASSERT_NE(units, std::string::npos);
        const size_t from = units + std::strlen("\"units\": \"");
        EXPECT_EQ(result.output.substr(from, result.output.find('"', from) - from), expected);
        EXPECT_NE(result.output.find("\"declaredUnits\": \"" + std::string(param.units) + "\"", at), std::string::npos);
    }
}

TEST_F(Cli, DemoRendersAndSaysWhatItDid)
{
    const fs::path output = folder / "demo.wav";
    const Result result = run("demo " + quoted(output));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Delay Time"), std::string::npos);
    EXPECT_NE(result.output.find("250 ms"), std::string::npos);
    const Audio audio = readAudio(output);
    // Eight seconds and the tail, which ends with 200 ms that are quiet: below -96 dBFS once the
    // offset that decays under the demo's tail (from the Heat's saturation, some -100 dBFS by
    // then) is taken off, so below -90 dBFS as they are.
    ASSERT_GT(audio.samples.size(), 2u * (48000 * 8 + 9600));
    ASSERT_LT(audio.samples.size(), 2u * 48000 * 68);
    EXPECT_LT(peakDb(audio, audio.samples.size() / 2 - 9600, audio.samples.size() / 2), -90.0);
    float peak = 0.0f;
    for (float s : audio.samples) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 4.0f);
}

TEST_F(Cli, HelpDocumentsEveryCommand)
{
    // Every command that takes --plugin ends its help with the places the plug-in is looked for
    // without it, the program's own folder first.
    const std::string searched = "Without --plugin, TolvaneFX.vst3 is looked for in:\n  " +
                                 (fs::path(TOLVANE_CLI_PATH).parent_path() / "TolvaneFX.vst3").string() + "\n";
    for (const std::string command :
         {"--help", "render --help", "params --help", "preset --help", "demo --help", "preset save --help",
          "preset show --help", "preset list --help", "plot --help", "analyze --help"}) {
        SCOPED_TRACE(command);
        const Result result = run(command);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.output.find("tolvane"), std::string::npos);
        if (command != "--help" && command != "preset --help" && command != "analyze --help") {
            EXPECT_NE(result.output.find(searched), std::string::npos) << result.output;
        }
    }
    const Result render = run("render --help");
    for (const char* option : {"--set", "--set-normalized", "--preset", "--bits", "--block", "--tail", "--plot",
                               "--plugin", "--quiet", "--match-loudness"})
        EXPECT_NE(render.output.find(option), std::string::npos) << option;
    EXPECT_EQ(run("").status, 2);
}

// A third-party module's preset holds its settings: rendering through it equals rendering
// with the same settings typed, and differs from the defaults.
TEST_F(Cli, ForeignPresetsKeepTheirSettings)
{
    const struct {
        const char* bundle;
        std::string sets;
    } cases[] = {
        {"/usr/lib/vst3/ZamComp.vst3", "--set 'Threshold=-30'"},
        {"/usr/lib/vst3/ZamEQ2.vst3", "--set 'Boost/Cut 1=12' --set 'Frequency 1=2000'"},
        {"/usr/lib/vst3/ZamTube.vst3", "--set 'Tube Drive=8'"},
        {"/usr/lib/vst3/ZamDelay.vst3", "--set 'Time=20' --set 'Dry/Wet=1'"},
    };
    // zam-plugins' modules are mono.
    const fs::path mono = folder / "mono.wav";
    ASSERT_TRUE(writeAudio(mono, testSignal(1, 44100, 20000)));
    int tested = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        if (!fs::exists(c.bundle))
            continue;
        const std::string plugin = std::string(" --quiet --tail 0 --plugin ") + c.bundle;
        const fs::path preset = folder / "set.vstpreset";
        const fs::path defaults = folder / "defaults.vstpreset";
        ASSERT_EQ(run("preset save " + quoted(preset) + plugin.substr(plugin.find(" --plugin")) + " --quiet " + c.sets)
                      .status,
                  0);
        ASSERT_EQ(run("preset save " + quoted(defaults) + plugin.substr(plugin.find(" --plugin")) + " --quiet").status,
                  0);
        std::ifstream a(preset, std::ios::binary), b(defaults, std::ios::binary);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(a), {}),
                  std::string(std::istreambuf_iterator<char>(b), {}));

        Result result = run("render " + quoted(mono) + " " + quoted(folder / "preset.wav") + plugin + " --preset " +
                            quoted(preset));
        ASSERT_EQ(result.status, 0) << result.output;
        result = run("render " + quoted(mono) + " " + quoted(folder / "typed.wav") + plugin + " " + c.sets);
        ASSERT_EQ(result.status, 0) << result.output;
        result = run("render " + quoted(mono) + " " + quoted(folder / "default.wav") + plugin);
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio fromPreset = readAudio(folder / "preset.wav");
        EXPECT_EQ(fromPreset.samples, readAudio(folder / "typed.wav").samples);
        EXPECT_NE(fromPreset.samples, readAudio(folder / "default.wav").samples);
        ++tested;
    }
    if (tested == 0)
        GTEST_SKIP() << "zam-plugins is not installed";
}

std::vector<int> readIntegers(const fs::path& path, int bits)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<int> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    for (int& s : samples)
        s >>= 32 - bits;
    return samples;
}

std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Integer output is rounded to the nearest step, 16-bit output dithered (TPDF, +-1 LSB) unless
// --no-dither: never truncated.
TEST_F(Cli, IntegerOutputIsRoundedAndDithered)
{
    const struct {
        const char* name;
        int bits;
        const char* options;
        double lsb;               // the input: a constant this many steps of the output
        double mean, tolerance;   // of the output, in steps
        std::vector<int> allowed; // every output sample is one of these
    } cases[] = {
        {"16-bit, dithered", 16, "", 0.3, 0.3, 0.03, {-1, 0, 1}},
        {"16-bit, dithered, negative", 16, "", -0.7, -0.7, 0.03, {-2, -1, 0}},
        {"16-bit, rounded", 16, "--no-dither", 0.3, 0.0, 0.0, {0}},
        {"16-bit, rounded up", 16, "--no-dither", 0.7, 1.0, 0.0, {1}},
        {"16-bit, negative, rounded", 16, "--no-dither", -0.3, 0.0, 0.0, {0}},
        {"24-bit, rounded up", 24, "", 0.7, 1.0, 0.0, {1}},
        {"24-bit, negative, rounded", 24, "", -0.3, 0.0, 0.0, {0}},
        {"24-bit, --no-dither changes nothing", 24, "--no-dither", 0.7, 1.0, 0.0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Audio constant{2, 48000,
                       std::vector<float>(2 * 48000, static_cast<float>(c.lsb * std::ldexp(1.0, 1 - c.bits)))};
        const fs::path in = folder / "constant.wav";
        ASSERT_TRUE(writeAudio(in, constant));
        const fs::path out = folder / "out.wav";
        const Result result = run("render " + quoted(in) + " " + quoted(out) + " --quiet --tail 0 --bits " +
                                  std::to_string(c.bits) + " " + c.options + kEmptyChain);
        ASSERT_EQ(result.status, 0) << result.output;
        const std::vector<int> samples = readIntegers(out, c.bits);
        ASSERT_EQ(samples.size(), constant.samples.size());
        double sum = 0.0;
        for (int sample : samples) {
            sum += sample;
            ASSERT_NE(std::find(c.allowed.begin(), c.allowed.end(), sample), c.allowed.end()) << sample;
        }
        EXPECT_NEAR(sum / static_cast<double>(samples.size()), c.mean, c.tolerance);
    }

    // The 16-bit file holds exactly what the shared Quantizer (the Windows WAV writer's too)
    // makes of the float render.
    const fs::path floats = folder / "float.wav";
    const fs::path sixteen = folder / "sixteen.wav";
    ASSERT_EQ(run("render " + quoted(input) + " " + quoted(floats) + " --quiet --set 'Reverb Mix=30%'").status, 0);
    ASSERT_EQ(
        run("render " + quoted(input) + " " + quoted(sixteen) + " --quiet --bits 16 --set 'Reverb Mix=30%'").status, 0);
    Tolvane::Cli::Quantizer quantizer(16, true);
    std::vector<int> expected;
    for (float sample : readAudio(floats).samples)
        expected.push_back(quantizer(sample));
    EXPECT_EQ(readIntegers(sixteen, 16), expected);
}

// The same render gives the same bytes; float WAV carries WAVE_FORMAT_EXTENSIBLE.
TEST_F(Cli, OutputFilesAreReproducibleAndWellFormed)
{
    const struct {
        const char* name;
        const char* options;
    } cases[] = {{"a.wav", ""},  {"b.wav", "--bits 16"},  {"c.wav", "--bits 24"},
                 {"d.aiff", ""}, {"e.aiff", "--bits 16"}, {"f.flac", ""}};
    for (const char* round : {"1", "2"}) {
        for (const auto& c : cases) {
            const fs::path out = folder / (round + std::string(c.name));
            ASSERT_EQ(run("render " + quoted(input) + " " + quoted(out) + " --quiet " + c.options).status, 0);
        }
        // The second round a second later: a time stamp would differ.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    for (const auto& c : cases)
        EXPECT_EQ(readBytes(folder / ("1" + std::string(c.name))), readBytes(folder / ("2" + std::string(c.name))))
            << c.name;
    // WAVE_FORMAT_EXTENSIBLE (0xFFFE) with the IEEE float sub-format and its 22-byte extension.
    const std::string wav = readBytes(folder / "1a.wav");
    const size_t fmt = wav.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(wav[fmt + 8]), 0xFE);
    EXPECT_EQ(static_cast<unsigned char>(wav[fmt + 9]), 0xFF);
    EXPECT_EQ(wav[fmt + 24], 22);
    EXPECT_EQ(wav[fmt + 32], 3);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
}

// What is in the way of OUT: an existing file (--no-clobber keeps it, otherwise it is replaced
// and keeps its permissions), a symbolic link (written through to its target).
TEST_F(Cli, ExistingOutputsSymlinksAndPermissions)
{
    const fs::path out = folder / "out.wav";
    std::ofstream(out) << "keep me";
    Result result = run("render " + quoted(input) + " " + quoted(out) + " --quiet --no-clobber");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(out.string() + " exists and --no-clobber keeps it"), std::string::npos)
        << result.output;
    EXPECT_EQ(readBytes(out), "keep me");

    // Replaced, with its permissions kept.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    result = run("render " + quoted(input) + " " + quoted(out) + " --quiet --tail 0");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readAudio(out).samples.size(), readAudio(input).samples.size());
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A link stays a link; its target (existing or not yet) gets the render.
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "target exists" : "dangling link");
        const fs::path target = folder / "sub" / "target.wav";
        const fs::path link = folder / "link.wav";
        fs::remove_all(folder / "sub");
        fs::remove(link);
        fs::create_directories(folder / "sub");
        if (targetExists)
            std::ofstream(target) << "old";
        fs::create_symlink("sub/target.wav", link);
        result = run("render " + quoted(input) + " " + quoted(link) + " --quiet --tail 0");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(readAudio(target).samples.size(), readAudio(input).samples.size());
        result = run("render " + quoted(input) + " " + quoted(link) + " --quiet --tail 0 --no-clobber");
        EXPECT_EQ(result.status, 1) << result.output;
    }
    expectNoLeftovers({"out.wav", "link.wav", "sub"});
}

// Ctrl-C or SIGTERM in the middle of a render: the hidden temporary file is removed, the output
// (here an older one) left as it was, and the exit status says which signal ended it.
TEST_F(Cli, InterruptsLeaveNothingBehind)
{
    // Two minutes of a tone in blocks of 4 frames through the Reverb: long enough to interrupt.
    Audio tone{2, 48000, {}};
    for (int i = 0; i < 48000 * 120; ++i)
        for (int c = 0; c < 2; ++c)
            tone.samples.push_back(0.3f * std::sin(0.05f * static_cast<float>(i)));
    const fs::path in = folder / "tone.wav";
    ASSERT_TRUE(writeAudio(in, tone));
    const fs::path out = folder / "out.wav";
    std::ofstream(out) << "older";
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(TOLVANE_CLI_PATH, TOLVANE_CLI_PATH, "render", in.c_str(), out.c_str(), "--block", "4", "--set",
                  "Reverb Mix=30%", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Interrupted once the temporary file exists.
        bool started = false;
        for (int wait = 0; wait < 1000 && !started; ++wait) {
            for (const auto& entry : fs::directory_iterator(folder))
                started = started || entry.path().filename().string().rfind(".out.wav.tolvane-", 0) == 0;
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        kill(pid, signal);
        int waitStatus = 0;
        ASSERT_EQ(waitpid(pid, &waitStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(waitStatus));
        EXPECT_EQ(WEXITSTATUS(waitStatus), status);
        EXPECT_EQ(readBytes(out), "older");
        expectNoLeftovers({"tone.wav", "out.wav"});
    }
}

// The summary: realtime factor, peak and clipped samples; clipping in an integer format warns.
TEST_F(Cli, SummarySaysLevelClippingAndSpeed)
{
    const struct {
        const char* name;
        std::string options;
        std::vector<std::string> texts;
        bool warns;
    } cases[] = {
        {"float", "", {"(32-bit float wav)", "peak -", "x realtime"}, false},
        {"24-bit", "--bits 24", {"(24-bit wav)", "nothing clipped", "x realtime"}, false},
        {"float, loud", "--set 'Output=+12 dB'", {"above full scale, kept: the samples are float"}, false},
        {"16-bit, loud",
         "--bits 16 --set 'Output=+12 dB'",
         {"samples clipped;", "samples clipped at full scale"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run("render " + quoted(input) + " " + quoted(folder / "out.wav") + " " + c.options);
        ASSERT_EQ(result.status, 0) << result.output;
        for (const auto& text : c.texts)
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
        EXPECT_EQ(result.output.find("warning:") != std::string::npos, c.warns) << result.output;
    }
}

// An output past 4 GiB is written as RF64 and reads back whole. It writes 4.3 GB, so it runs
// only when TOLVANE_TEST_LARGE_FILES is set.
TEST_F(Cli, LargeOutputIsRf64)
{
    if (!std::getenv("TOLVANE_TEST_LARGE_FILES"))
        GTEST_SKIP() << "set TOLVANE_TEST_LARGE_FILES=1 to write a 4.3 GB file";
    // 2 800 s of stereo silence at 192 kHz: a small FLAC file, a float WAV of 4.3 GB.
    const int64_t frames = 192000LL * 2800;
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 192000;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const fs::path in = folder / "long.flac";
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> silence(2 * 1 << 20, 0);
    for (int64_t done = 0; done < frames; done += 1 << 20)
        sf_writef_short(file, silence.data(), std::min<int64_t>(1 << 20, frames - done));
    sf_close(file);
    const fs::path out = folder / "large.wav";
    const Result result = run("render " + quoted(in) + " " + quoted(out) + " --quiet --tail 0");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_GT(fs::file_size(out), 0x100000000ull);
    SF_INFO back{};
    SNDFILE* read = sf_open(out.c_str(), SFM_READ, &back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(back.frames, frames);
    EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    sf_close(read);
    fs::remove(out);
}

// render IN... -o DIR: each file as its single render would be, several at once; a failing
// file is named and the others finish.
TEST_F(Cli, CutOffInputsSaySo)
{
    // One second written, then cut to a third of its bytes, as a copy that stopped part-way
    // leaves it: the header still promises the whole second.
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"cut24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"cutfloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"cut64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    std::string inputs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = folder / c.name;
        ASSERT_TRUE(writeAudio(in, testSignal(2, 48000, 48000), c.format));
        fs::resize_file(in, fs::file_size(in) / 3);
        inputs += " " + quoted(in);
        const Result result = run("render " + quoted(in) + " " + quoted(folder / "out.wav") + " --quiet --tail 0");
        ASSERT_EQ(result.status, 0) << result.output;
        const Audio out = readAudio(folder / "out.wav");
        const auto frames = static_cast<long long>(out.samples.size() / 2);
        EXPECT_GT(frames, 15000);
        EXPECT_LT(frames, 17000);
        char lengths[160];
        std::snprintf(lengths, sizeof(lengths),
                      "its header promises 1.00 s (48000 frames) but its data ends after %.2f s "
                      "(%lld frames)",
                      static_cast<double>(frames) / 48000.0, frames);
        EXPECT_NE(result.output.find("warning: " + (folder / c.name).string() + ": " + lengths), std::string::npos)
            << result.output;
        // --dry-run says so too, before anything is rendered, and so does analyze: a warning line,
        // and "truncated" in its JSON.
        EXPECT_NE(run("render " + quoted(in) + " " + quoted(folder / "dry.wav") + " --dry-run").output.find(lengths),
                  std::string::npos);
        const Result analyzed = run("analyze " + quoted(in));
        EXPECT_EQ(analyzed.status, 0) << analyzed.output;
        EXPECT_NE(analyzed.output.find("warning: " + (folder / c.name).string() + ": " + lengths), std::string::npos)
            << analyzed.output;
        EXPECT_NE(run("analyze --json " + quoted(in)).output.find("\"truncated\": true"), std::string::npos);
    }
    EXPECT_NE(run("analyze --json " + quoted(input)).output.find("\"truncated\": false"), std::string::npos);

    // A batch names each and counts them in its summary; a whole file beside them passes.
    const Result batch =
        run("render" + inputs + " " + quoted(input) + " -o " + quoted(folder / "many") + " -j 2 --tail 0");
    ASSERT_EQ(batch.status, 0) << batch.output;
    size_t warnings = 0;
    for (size_t at = batch.output.find("its header promises"); at != std::string::npos;
         at = batch.output.find("its header promises", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 4u) << batch.output;
    EXPECT_NE(batch.output.find("5 of 5 files rendered to " + (folder / "many").string()), std::string::npos)
        << batch.output;
    EXPECT_NE(batch.output.find("; 4 inputs were cut short of what their headers say (see the warnings)"),
              std::string::npos)
        << batch.output;
}

TEST_F(Cli, ManyFilesAtOnce)
{
    const fs::path takes = folder / "takes";
    fs::create_directories(takes);
    ASSERT_TRUE(writeAudio(takes / "a.wav", testSignal(2, 44100, 30000)));
    ASSERT_TRUE(writeAudio(takes / "b.flac", testSignal(1, 48000, 20000), SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    ASSERT_TRUE(writeAudio(takes / "c.wav", testSignal(2, 96000, 50000)));
    std::ofstream(takes / "notes.wav") << "not audio";
    const std::string sets = " --set 'Delay Mix=30%' --set 'Reverb Mix=20%' --set 'Chorus Mix=40%'";
    const fs::path outputs = folder / "out";

    // Every file as it renders alone.
    const Result result = run("render " + quoted(takes / "a.wav") + " " + quoted(takes / "b.flac") + " " +
                              quoted(takes / "notes.wav") + " " + quoted(takes / "missing.wav") + " " +
                              quoted(takes / "c.wav") + " -o " + quoted(outputs) + " -j 2" + sets);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("3 of 5 files rendered"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("2 of 5 files failed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("tolvane: cannot read " + (takes / "notes.wav").string()), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("input file not found: " + (takes / "missing.wav").string()), std::string::npos)
        << result.output;
    for (const char* name : {"a.wav", "b.flac", "c.wav"}) {
        SCOPED_TRACE(name);
        const fs::path alone = folder / (std::string("alone-") + name);
        ASSERT_EQ(run("render " + quoted(takes / name) + " " + quoted(alone) + " --quiet" + sets).status, 0);
        const Audio expected = readAudio(alone);
        const Audio batch = readAudio(outputs / name);
        EXPECT_EQ(batch.rate, expected.rate);
        EXPECT_EQ(batch.channels, expected.channels);
        EXPECT_EQ(batch.samples, expected.samples);
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(outputs))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.wav", "b.flac", "c.wav"}));

    // One at a time gives the same files; --no-clobber fails only the files that exist.
    fs::remove(outputs / "b.flac");
    Result again = run("render " + quoted(takes / "a.wav") + " " + quoted(takes / "b.flac") + " -o " + quoted(outputs) +
                       " -j 1 --no-clobber" + sets);
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.output.find("a.wav exists and --no-clobber keeps it"), std::string::npos) << again.output;
    EXPECT_EQ(readAudio(outputs / "b.flac").samples, readAudio(folder / "alone-b.flac").samples);
    // ...refused before any rendering: the existing file keeps its bytes and time.
    const auto before = fs::last_write_time(outputs / "a.wav");
    again = run("render " + quoted(takes / "a.wav") + " -o " + quoted(outputs) + " --no-clobber" + sets);
    EXPECT_NE(again.output.find("0 of 1 files rendered"), std::string::npos) << again.output;
    EXPECT_EQ(fs::last_write_time(outputs / "a.wav"), before);

    // --skip-existing resumes a batch: outputs already there are skipped and said to be, the
    // hidden temporary of a render cut off part-way is removed and its file rendered.
    fs::remove(outputs / "c.wav");
    std::ofstream(outputs / ".c.wav.tolvane-999-1.tmp") << "half a render";
    Result resumed = run("render " + quoted(takes / "a.wav") + " " + quoted(takes / "b.flac") + " " +
                         quoted(takes / "c.wav") + " -o " + quoted(outputs) + " --skip-existing" + sets);
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("a.wav: skipped, " + (outputs / "a.wav").string() + " is already there"),
              std::string::npos)
        << resumed.output;
    EXPECT_NE(resumed.output.find("1 of 3 files rendered to " + outputs.string()), std::string::npos) << resumed.output;
    EXPECT_NE(resumed.output.find("; 2 already there, skipped"), std::string::npos) << resumed.output;
    EXPECT_EQ(fs::last_write_time(outputs / "a.wav"), before);
    EXPECT_EQ(readAudio(outputs / "c.wav").samples, readAudio(folder / "alone-c.wav").samples);
    EXPECT_FALSE(fs::exists(outputs / ".c.wav.tolvane-999-1.tmp"));

    // Refused before anything is rendered.
    fs::create_directories(folder / "other");
    ASSERT_TRUE(writeAudio(folder / "other" / "a.wav", testSignal(1, 44100, 100)));
    const struct {
        std::string arguments;
        std::string message;
    } refusals[] = {
        {quoted(takes / "a.wav") + " " + quoted(folder / "other" / "a.wav") + " -o " + quoted(folder / "new"),
         "would both be written to"},
        {quoted(takes / "a.wav") + " -o " + quoted(takes), "would replace its input"},
        {quoted(takes / "a.wav") + " -o " + quoted(folder / "new") + " -j 0", "--jobs"},
        {quoted(takes / "a.wav") + " " + quoted(takes / "c.wav") + " " + quoted(folder / "x.wav"),
         "render needs IN and OUT, or IN... with --output-dir DIR"},
        {quoted(takes / "a.wav") + " " + quoted(folder / "x.wav") + " --skip-existing",
         "--skip-existing resumes a batch: it takes --output-dir DIR"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.arguments);
        const Result refused = run("render " + r.arguments);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find(r.message), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(folder / "new"));
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Cli, VersionChannelsCompletionAndManualPage)
{
    Result result = run("--version");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "tolvane 1.0.0\n");

    // --channels: a mono input rendered as stereo, which Chorus and Dimension spread; a stereo
    // one mixed to mono.
    const fs::path mono = folder / "mono.wav";
    ASSERT_TRUE(writeAudio(mono, testSignal(1, 44100, 20000)));
    const std::string spread = " --set 'Chorus Mix=50%' --set 'Dimension On=On'";
    const struct {
        fs::path in;
        std::string options;
        int channels;
        const char* shape;
    } cases[] = {
        {mono, spread, 1, "of mono at"},
        {mono, "--channels 2" + spread, 2, "of mono (rendered as stereo) at"},
        {input, "--channels 1" + kEmptyChain, 1, "of stereo (rendered as mono) at"},
        {input, "--channels 2", 2, "of stereo at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path out = folder / "out.wav";
        result = run("render " + quoted(c.in) + " " + quoted(out) + " --tail 0 " + c.options);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.shape), std::string::npos) << result.output;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.channels, c.channels);
        ASSERT_EQ(audio.samples.size(), 20000u * c.channels);
        if (c.in == mono && c.channels == 2) {
            double difference = 0.0;
            for (size_t i = 0; i < audio.samples.size(); i += 2)
                difference += std::abs(audio.samples[i] - audio.samples[i + 1]);
            EXPECT_GT(difference / 20000.0, 1e-3) << "the two channels are the same";
        }
        if (c.in == input && c.channels == 1) {
            const Audio source = readAudio(input);
            for (size_t i = 0; i < audio.samples.size(); ++i)
                ASSERT_EQ(audio.samples[i], 0.5f * (source.samples[2 * i] + source.samples[2 * i + 1])) << i;
        }
    }
    EXPECT_EQ(run("render " + quoted(mono) + " " + quoted(folder / "x.wav") + " --channels 3").status, 2);

    // Bash completion: commands, options, option values, and parameter titles for --set.
    const struct {
        std::string line; // the words before the cursor, and the word being completed
        std::vector<std::string> expected;
        std::vector<std::string> unexpected;
    } completions[] = {
        {"re", {"render"}, {"params"}},
        {"", {"render", "analyze", "params", "preset", "plot", "demo", "--version"}, {}},
        {"analyze --", {"--json", "--help"}, {"--set", "--plugin"}},
        {"render in.wav out.wav --ma", {"--match-loudness"}, {}},
        {"preset s", {"save", "show"}, {}},
        {"preset ", {"save", "show", "list"}, {}},
        {"preset save x.vstpreset --t", {"--table"}, {}},
        {"plot --", {"--set", "--preset", "--level", "--plugin"}, {"--bits"}},
        {"render in.wav out.wav --pl", {"--plot", "--plugin"}, {}},
        {"render --preset Space\\ -\\ Big", {"Space\\ -\\ Big\\ Hall"}, {}},
        {"render --bi", {"--bits"}, {}},
        {"render --bits ", {"16", "24", "32"}, {}},
        {"render --tail ", {"auto", "0"}, {}},
        {"render --channels ", {"1", "2"}, {}},
        {"render in.wav out.wav --no", {"--no-dither", "--no-clobber"}, {}},
        {"demo --", {"--plugin", "--quiet"}, {"--set"}},
        {"preset show --", {"--json", "--plugin"}, {"--set"}},
        {"render --set Delay\\ T", {"Delay\\ Time="}, {"Delay\\ Mix="}},
        {"render --set \\'Reverb", {"'Reverb Size=", "'Reverb Mix="}, {}},
    };
    for (const auto& c : completions) {
        SCOPED_TRACE(c.line);
        const std::string script = "source '" + std::string(TOLVANE_COMPLETION_PATH) + "'; COMP_WORDS=(" +
                                   TOLVANE_CLI_PATH + " " + c.line +
                                   (c.line.empty() || c.line.back() == ' ' ? "''" : "") +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                   "_tolvane; printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::string escaped = "'";
        for (char ch : script)
            escaped += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        const std::string output = runCommand("bash -c " + escaped + "' 2>&1").output;
        std::set<std::string> words;
        std::istringstream split(output);
        for (std::string word; std::getline(split, word);)
            words.insert(word);
        for (const auto& word : c.expected)
            EXPECT_TRUE(words.count(word)) << word << " not in:\n" << output;
        for (const auto& word : c.unexpected)
            EXPECT_FALSE(words.count(word)) << word << " in:\n" << output;
    }

    // cmake --install puts the program, the bundle, the manual page and the completion in place.
    const fs::path prefix = folder / "prefix";
    const CommandResult install = runCommand(std::string("'") + TOLVANE_CMAKE + "' --install '" + TOLVANE_BUILD_DIR +
                                             "' --prefix " + quoted(prefix) + " 2>&1");
    EXPECT_EQ(install.exitCode, 0) << install.output;
    EXPECT_TRUE(fs::exists(prefix / "bin" / "tolvane"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "bash-completion" / "completions" / "tolvane"));
    if (TOLVANE_HAVE_MAN_PAGE) {
        std::ifstream page(prefix / "share" / "man" / "man1" / "tolvane.1");
        const std::string text(std::istreambuf_iterator<char>(page), {});
        EXPECT_NE(text.find(".TH TOLVANE \"1\""), std::string::npos);
        for (const char* section : {"COMMAND: RENDER", "COMMAND: ANALYZE", "COMMAND: PRESET SHOW",
                                    "COMMAND: PRESET LIST", "COMMAND: PLOT", "EXAMPLES"})
            EXPECT_NE(text.find(section), std::string::npos) << section;
        // The places the plug-in is looked for are named as on any machine, not as in this build.
        EXPECT_EQ(text.find(TOLVANE_BUILD_DIR), std::string::npos);
        EXPECT_NE(text.find("<the program's folder>/TolvaneFX.vst3"), std::string::npos);
        EXPECT_NE(text.find("\\-\\-no\\-clobber"), std::string::npos);
    }
}

TEST_F(Cli, RendersThroughAForeignModule)
{
    const char* bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    if (!fs::exists(bundle))
        GTEST_SKIP() << "zam-plugins is not installed";
    const fs::path output = folder / "zam.wav";
    const Result result = run("render " + quoted(input) + " " + quoted(output) + " --tail 0 --plugin " + bundle);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readAudio(output).samples.size(), readAudio(input).samples.size());
}

} // namespace
} // namespace Tolvane::Test
