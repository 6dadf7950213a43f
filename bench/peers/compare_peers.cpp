// Side-by-side speed of our effects and third-party LV2 effects of the same kind, on one machine
// in one run. Ours run through FxEngine::process (the engine the module runs), one chain slot
// selected and the others Empty; the peers run through their LV2 builds, hosted with lilv. Both
// get the same stereo 48 kHz signal in 512-frame blocks, in alternating repetitions (ours, peer,
// ours, peer ...); each repetition's thread CPU time is taken around its processing calls only
// (the input is copied into the work buffers before the clock starts) and the median is
// reported in nanoseconds per stereo frame. Prints Markdown.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bench_signal.h"
#include "effect_switches.h"
#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "instance_memory.h"
#include "lv2_peer.h"
#include "params/fx_type.h"

#ifndef TOLVANE_BUILD_TYPE
// Times each effect against its LV2 counterpart, then whole chains, and prints the results as a
// report. Every engine, peer or chain is wrapped in a Contender and handed to a TimedSide, which
// owns its buffers and its place in the shared test signal. runInterleaved takes turns between the
// sides and stores their times, whose medians become the rows printed at the end. The steps in run
// are ordered: the table check comes first, then the memory figures, and only then the signal, the
// clock overhead and the LV2 world.
#define TOLVANE_BUILD_TYPE "unknown build type"
#endif

namespace Tolvane::Bench {
namespace {

constexpr int32_t kBlockSize = 512;
constexpr int32_t kSmallBlockSize = 64;
// One timed repetition: 64 blocks of 512 (0.68 s of audio), long enough that the clock's own
// cost (microseconds on a virtual machine) stays far below the work; divides kSignalFrames.
constexpr int32_t kRepetitionFrames = 1 << 15;
// Untimed repetitions first, so glides, envelopes and delay lines have settled.
constexpr int32_t kWarmUpRepetitions = 2;
constexpr int32_t kDefaultRepetitions = 41;

// Counts the calling thread's CPU time, so waiting for a core is left out, and so is work done on
// other threads. Only differences between two readings mean anything.
double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Takes a copy, so the caller's order is kept. An even count gives the mean of the middle two: 1,
// 2, 3, 10 gives 2.5. No values give 0.0, which the chain rows rely on when no peer could be
// loaded.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// What an empty start/stop pair of the clock reads, taken off every repetition.
double clockOverheadNs()
{
    std::vector<double> pairs;
    // An odd count makes the median one of the readings, and a few interrupted pairs do not move
    // it.
    for (int i = 0; i < 101; ++i) {
        const double start = threadCpuNs();
        pairs.push_back(threadCpuNs() - start);
    }
    return median(pairs);
}

// Anything timed: processes one block from the input arrays; ours works in place and ignores
// the output arrays.
class Contender {
  public:
    virtual ~Contender() = default;
    // The inputs are not const because an in-place contender overwrites them with its output.
    virtual void processBlock(float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t n) = 0;
    // Tells TimedSide::differenceDb which pair of buffers holds the output after a repetition.
    virtual bool inPlace() const = 0;
};

// Both OurChain and the printed settings list use this, so the report shows what was applied. The
// chain must not contain Empty: switchOn gives id -1 for it, which is no index into the engine's
// values.
std::vector<Setting> settingsFor(const std::vector<FxType>& chain)
{
    std::vector<Setting> settings;
    for (FxType type : chain) {
        settings.push_back(switchOn(type));
        if (type == FxType::kEq)
            settings.insert(settings.end(), kEqBandsInUse.begin(), kEqBandsInUse.end());
    }
    return settings;
}

// Gives "Title=value" pairs joined by commas, with each value formatted by its own catalogue row;
// no settings give an empty string.
std::string describe(const std::vector<Setting>& settings)
{
    std::string text;
    for (const Setting& setting : settings) {
        const FxParamSpec& row = paramSpecFor(setting.id);
        char value[64];
        row.formatValue(setting.plain, value, sizeof(value));
        text += (text.empty() ? "" : ", ") + std::string(row.title) + "=" + value;
    }
    return text;
}

// Our engine with `chain` in the first slots (the rest Empty), every entry switched on; all
// other parameters at their catalogue defaults, the Output stage at 0 dB.
class OurChain : public Contender {
  public:
    explicit OurChain(const std::vector<FxType>& chain) : engine(std::make_unique<FxEngine>())
    {
        engine->prepare(kSampleRate);
        // Slots past the end of the chain are written too, since their catalogue defaults would
        // otherwise leave the default chain's effects in them.
        for (int32_t slot = 0; slot < kNumChainSlots; ++slot) {
            const bool used = slot < static_cast<int32_t>(chain.size());
            engine->values[kFirstChainSlotId + slot] =
                used ? static_cast<double>(chain[static_cast<size_t>(slot)]) : 0.0;
        }
        // Each setting is written by its parameter id, so for the EQ the three band gains follow
        // its switch.
        for (const Setting& setting : settingsFor(chain))
            engine->values[setting.id] = setting.plain;
    }

    void processBlock(float* left, float* right, float*, float*, int32_t n) override
    {
        engine->process(left, right, n);
    }
    bool inPlace() const override { return true; }

  private:
    std::unique_ptr<FxEngine> engine;
};

// Borrows the peer, which must outlive this object; the adapter adds one virtual call per block,
// as OurChain has, so both sides carry the same cost.
class PeerContender : public Contender {
  public:
    explicit PeerContender(Lv2Peer& peer) : peer(peer) {}
    void processBlock(float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t n) override
    {
        peer.process(inLeft, inRight, outLeft, outRight, static_cast<uint32_t>(n));
    }
    bool inPlace() const override { return false; }

  private:
    Lv2Peer& peer;
};

// The peers in series, in our chain's order, each block passed from one to the next through two
// scratch buffers (a plug-in may not process in place); the last writes the output.
class PeerChain : public Contender {
  public:
    // Takes ownership of the peers. The scratch buffers hold kBlockSize frames, so processBlock
    // must not be given more than 512 at a time.
    explicit PeerChain(std::vector<std::unique_ptr<Lv2Peer>> peers) : peers(std::move(peers))
    {
        for (std::vector<float>& buffer : scratch)
            buffer.assign(kBlockSize, 0.0f);
    }

    void processBlock(float* inLeft, float* inRight, float* outLeft, float* outRight, int32_t n) override
    {
        float* sourceLeft = inLeft;
        float* sourceRight = inRight;
        // With three peers, the first writes scratch 0 and 1, the second reads those and writes 2
        // and 3, and the third reads 2 and 3 and writes the output. A stage's source and target
        // therefore never share a buffer. With no peers the output is left untouched.
        for (size_t k = 0; k < peers.size(); ++k) {
            const bool last = k + 1 == peers.size();
            float* targetLeft = last ? outLeft : scratch[2 * (k % 2)].data();
            float* targetRight = last ? outRight : scratch[2 * (k % 2) + 1].data();
            peers[k]->process(sourceLeft, sourceRight, targetLeft, targetRight, static_cast<uint32_t>(n));
            sourceLeft = targetLeft;
            sourceRight = targetRight;
        }
    }
    bool inPlace() const override { return false; }
    // Tells run whether there is a chain to time at all, and how many peers the report should
    // name.
    size_t size() const { return peers.size(); }

  private:
    std::vector<std::unique_ptr<Lv2Peer>> peers;
    std::vector<float> scratch[4]; // left and right of two alternating stages
};

// One contender's side of an interleaved run: its work buffers and its place in the signal.
class TimedSide {
  public:
    // Keeps a reference to the contender, which must outlive the side. The block size has to
    // divide kRepetitionFrames, as 512 and 64 do (64 and 512 blocks), or the last block would run
    // past the buffers.
    TimedSide(Contender& contender, int32_t blockSize, double clockOverhead)
        : contender(contender), blockSize(blockSize), clockOverhead(clockOverhead)
    {
        // Each buffer holds a whole repetition and not one block, so the input can be copied in
        // full before the clock starts.
        for (std::vector<float>* buffer : {&inLeft, &inRight, &outLeft, &outRight})
            buffer->assign(kRepetitionFrames, 0.0f);
    }

    // Runs one repetition; returns its thread CPU time per stereo frame in nanoseconds.
    double repetition()
    {
        const StereoSignal& signal = testSignal();
        // The copy is needed every time, because an in-place contender left its output in these
        // buffers after the last repetition.
        std::copy_n(signal.left.data() + position, kRepetitionFrames, inLeft.data());
        std::copy_n(signal.right.data() + position, kRepetitionFrames, inRight.data());
        // Remembered because position moves on at once, while differenceDb still needs the input
        // this repetition used.
        lastPosition = position;
        // The signal is two repetitions long, so the position alternates between 0 and 32768 and a
        // copy never runs past the end.
        position = (position + kRepetitionFrames) % kSignalFrames;

        // From here to the second reading only processing calls and the loop around them run, so
        // nothing else should be added in between.
        const double start = threadCpuNs();
        for (int32_t offset = 0; offset < kRepetitionFrames; offset += blockSize)
            contender.processBlock(inLeft.data() + offset, inRight.data() + offset, outLeft.data() + offset,
                                   outRight.data() + offset, blockSize);
        const double elapsed = threadCpuNs() - start - clockOverhead;
        // Taking off the median overhead can leave a very short run slightly below zero, so the
        // result is held at 0.
        return std::max(elapsed, 0.0) / kRepetitionFrames;
    }

    // How far the last repetition's output is from its input, in dB relative to the input: shows
    // the effect at work (a bypassed one reads far below -100 dB).
    double differenceDb() const
    {
        const StereoSignal& signal = testSignal();
        // An in-place contender has its output in the input buffers, and its output arrays still
        // hold zeros.
        const float* outputs[2] = {contender.inPlace() ? inLeft.data() : outLeft.data(),
                                   contender.inPlace() ? inRight.data() : outRight.data()};
        // Read from the signal and not from the input buffers, which may have been overwritten.
        const float* inputs[2] = {signal.left.data() + lastPosition, signal.right.data() + lastPosition};
        double difference = 0.0, input = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kRepetitionFrames; ++i) {
                const double d = static_cast<double>(outputs[c][i]) - inputs[c][i];
                difference += d * d;
                input += static_cast<double>(inputs[c][i]) * inputs[c][i];
            }
        // An output at half the input's level gives a ratio of 0.25, or about -6.0 dB. An output
        // identical to the input gives minus infinity, and a difference as strong as the input
        // gives 0 dB.
        return 10.0 * std::log10(difference / input);
    }

    // Nanoseconds per frame, one entry for each timed repetition; the warm-up ones are not stored.
    std::vector<double> times;

  private:
    Contender& contender;
    int32_t blockSize;
    double clockOverhead;
    int32_t position = 0;
    int32_t lastPosition = 0;
    std::vector<float> inLeft, inRight, outLeft, outRight;
};

// Alternates repetitions of the sides given (a first, then b, ...) and keeps their times.
void runInterleaved(std::vector<TimedSide*> sides, int32_t repetitions)
{
    // The warm-up results are dropped. At two repetitions each side has processed about 1.37 s of
    // audio before its first stored time.
    for (int32_t r = 0; r < kWarmUpRepetitions; ++r)
        for (TimedSide* side : sides)
            side->repetition();
    // Taking turns spreads slow changes in the machine's speed over all sides, where running one
    // side after the other would charge them to one of them.
    for (int32_t r = 0; r < repetitions; ++r)
        for (TimedSide* side : sides)
            side->times.push_back(side->repetition());
}

// One row of the comparison: the effect, the peer's URI and the ports to set on it. The package
// and settingsInWords are only printed, so the words must be kept in step with the settings by
// hand.
struct PeerMatch {
    FxType effect;
    const char* ourLabel;
    const char* peerLabel;
    const char* package;
    const char* uri;
    std::vector<PortSetting> settings;
    const char* settingsInWords;
};

// Gains for LSP's EQ are linear: +4 dB, -3 dB and +5 dB, as our EQ bands in use.
constexpr float kPlus4Db = 1.584893f;
// A gain in dB becomes linear as 10^(dB/20): -3 dB is 10^-0.15, about 0.708.
constexpr float kMinus3Db = 0.707946f;
constexpr float kPlus5Db = 1.778279f;

// Each peer set to do work comparable to ours: on, wet, driven, its bands switched on.
const std::vector<PeerMatch>& peerMatches()
{
    // Static, so the rows keep their addresses for the whole run; Row::match points at them. Their
    // order is also the order of the peers in PeerChain, so it has to follow our chain's.
    static const std::vector<PeerMatch> matches = {
        {FxType::kHeat,
         "Heat",
         "Calf Saturator",
         "calf-plugins",
         "http://calf.sourceforge.net/plugins/Saturator",
         {{"bypass", 0}, {"mix", 1}, {"drive", 5}, {"blend", 10}},
         "defaults, written out: not bypassed, mix 100%, saturation 5, blend 10"},
        {FxType::kDistortion,
         "Distortion",
         "mda Overdrive",
         "mda-lv2",
         "http://drobilla.net/plugins/mda/Overdrive",
         {{"drive", 0.5f}},
         "drive 0.5 (its default 0 leaves the signal unchanged); muffle 0, output 0.5 (defaults)"},
        {FxType::kBitcrusher,
         "Bitcrusher",
         "mda Degrade",
         "mda-lv2",
         "http://drobilla.net/plugins/mda/Degrade",
         {},
         "defaults: quantise 0.5, rate 0.65 (sample-rate reduction on), post filter 0.9, non-linearity 0.58"},
        {FxType::kEq,
         "EQ (three bands active)",
         "LSP Para EQ x16 stereo, 3 bands",
         "lsp-plugins-lv2",
         "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
         {{"mode", 0},
          {"ft_0", 5},
          {"f_0", 120},
          {"g_0", kPlus4Db},
          {"q_0", 0.707f},
          {"ft_1", 1},
          {"f_1", 1000},
          {"g_1", kMinus3Db},
          {"q_1", 1},
          {"ft_2", 3},
          {"f_2", 6000},
          {"g_2", kPlus5Db},
          {"q_2", 0.707f}},
         "IIR mode; band 0 low shelf 120 Hz +4 dB, band 1 bell 1 kHz -3 dB Q 1, band 2 high shelf 6 kHz +5 dB "
         "(RLC BT, slope x1); the other 13 bands off, analyser off (defaults)"},
        {FxType::kFilter,
         "Filter",
         "mda RezFilter",
         "mda-lv2",
         "http://drobilla.net/plugins/mda/RezFilter",
         {},
         "defaults: cutoff 0.33, resonance 0.7, envelope 0.85 and LFO 0.7 to the cutoff"},
        {FxType::kComp,
         "Comp",
         "ACE Compressor (stereo)",
         "ardour-lv2-plugins",
         "urn:ardour:a-comp#stereo",
         {{"enable", 1}, {"thr", -18}, {"rat", 4}, {"att", 5}, {"rel", 120}, {"mak", 4}, {"sidech", 0}},
         "our Comp's defaults: threshold -18 dB, ratio 4, attack 5 ms, release 120 ms, make-up 4 dB; "
         "internal side chain"},
        {FxType::kOtt,
         "OTT",
         "ZaMultiCompX2",
         "zam-plugins",
         "urn:zamaudio:ZaMultiCompX2",
         {{"toggle1", 1}, {"toggle2", 1}, {"toggle3", 1}},
         "all three band compressors switched on (off by default); thresholds -20/-18/-16 dB, ratio 4, "
         "crossovers 160 Hz and 1.4 kHz (defaults)"},
        {FxType::kPhaser,
         "Phaser",
         "Calf Phaser, 6 stages",
         "calf-plugins",
         "http://calf.sourceforge.net/plugins/Phaser",
         {{"on", 1}, {"stages", 6}},
         "on, 6 stages, feedback 0.5, amount 0.5 with dry 1 (defaults, written out)"},
        {FxType::kFlanger,
         "Flanger",
         "mda ThruZero",
         "mda-lv2",
         "http://drobilla.net/plugins/mda/ThruZero",
         {},
         "defaults: rate 0.3, depth 0.43, mix 0.47, feedback 0.3"},
        {FxType::kChorus,
         "Chorus",
         "Calf Multi Chorus",
         "calf-plugins",
         "http://calf.sourceforge.net/plugins/MultiChorus",
         {{"on", 1}},
         "on, 4 voices, amount 0.5 with dry 0.5 (defaults)"},
        {FxType::kDimension,
         "Dimension",
         "Calf Haas Enhancer",
         "calf-plugins",
         "http://calf.sourceforge.net/plugins/HaasEnhancer",
         {{"bypass", 0}},
         "not bypassed; delays 2.05 and 2.12 ms (defaults)"},
        {FxType::kDelay,
         "Delay",
         "ZamDelay, two instances",
         "zam-plugins",
         "urn:zamaudio:ZamDelay",
         {{"time", 375}, {"sync", 0}, {"feedb", 0.35f}, {"drywet", 0.5f}},
         "our Delay's defaults and bench mix: 375 ms, feedback 0.35, dry/wet 0.5, not synced; low-pass 6 kHz "
         "(default)"},
        {FxType::kReverb,
         "Reverb",
         "ACE Reverb",
         "ardour-lv2-plugins",
         "urn:ardour:a-reverb",
         {{"enable", 1}, {"blend", 0.5f}},
         "on, blend 0.5 (our Reverb Mix 50%), room size 0.5 (default)"},
    };
    return matches;
}

// The table holds one row for every effect a chain slot can select, each labelled with the
// effect's name first: a new effect fails here until it has its row. Empty when it does.
std::string peerTableFault()
{
    // Counts rows by effect number; entry 0, Empty, stays at zero and is not checked below.
    int32_t rows[kNumFxTypes] = {};
    for (const PeerMatch& match : peerMatches()) {
        const auto type = static_cast<int32_t>(match.effect);
        // Must come before the increment, since the number is used as an index.
        if (type < 1 || type >= kNumFxTypes)
            return std::string("the row labelled ") + match.ourLabel + " names no effect of the chain";
        ++rows[type];
        const std::string name = kFxChainNames[type];
        // A search anchored at position 0 tests for a prefix, so a label may add words after the
        // effect's name.
        if (std::string(match.ourLabel).rfind(name, 0) != 0)
            return "the row of " + name + " is labelled " + match.ourLabel;
    }
    // Catches both an effect without a row and one with several; the first fault found is the one
    // returned.
    for (int32_t type = 1; type < kNumFxTypes; ++type)
        if (rows[type] != 1)
            return std::string(kFxChainNames[type]) + " has " + std::to_string(rows[type]) +
                   " rows in the peer table (one expected)";
    return {};
}

std::string settingsList(const std::vector<PortSetting>& settings)
{
    // An empty list means the peer runs on its own defaults, which the table says in words instead
    // of leaving the cell blank.
    if (settings.empty())
        return "port defaults";
    std::string text;
    for (const PortSetting& setting : settings) {
        char value[32];
        // %g drops trailing zeros and keeps six significant digits: 375 prints as 375 and 1.584893
        // as 1.58489.
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(setting.value));
        text += (text.empty() ? "" : ", ") + std::string(setting.symbol) + "=" + value;
    }
    return text;
}

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            // The first match is enough, as each hardware thread repeats the line. The text starts
            // two characters after the colon, past the space that follows it.
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    // Also reached when the file cannot be opened, since the first getline then fails.
    return "unknown CPU";
}

std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// Small times keep two decimals so that close results stay distinguishable: 7.254 prints as 7.25,
// and 152.34 as 152.3.
std::string nsText(double ns)
{
    return fixed(ns, ns < 10.0 ? 2 : 1);
}

// The peer's figures and needs are meaningful only when peerPresent is true; otherwise they keep
// their defaults and peerProblem says why the peer could not be used.
struct Row {
    const PeerMatch* match = nullptr;
    double ours = 0.0;
    double peer = 0.0;
    double oursDifferenceDb = 0.0;
    double peerDifferenceDb = 0.0;
    bool peerPresent = false;
    std::string peerProblem;
    std::string peerNeeds;
};

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void printUsage(std::FILE* stream, const char* program)
{
    std::fprintf(stream,
                 "usage: %s [--reps N] [--only EFFECT] [--set SYMBOL=VALUE ...] | --check-table\n"
                 "  --reps N             timed repetitions per side (default %d; 0.68 s of audio each)\n"
                 "  --only EFFECT        one effect only (e.g. Delay), and no chain\n"
                 "  --set SYMBOL=VALUE   a peer control port set after the built-in settings (with --only)\n"
                 "  --check-table        only check that every effect has its row in the peer table\n",
                 program, kDefaultRepetitions);
}

// Parses the arguments, measures, then prints everything in one go. Returns 0 on success, 1 for a
// fault in the peer table and 2 for wrong arguments.
int run(int argc, char** argv)
{
    int32_t repetitions = kDefaultRepetitions;
    std::string only;
    std::deque<std::string> extraSymbols; // a deque keeps the strings where PortSetting points
    std::vector<PortSetting> extraSettings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Non-null only for --set followed by an argument containing an equals sign; any other
        // --set falls through to the usage text.
        const char* equals = arg == "--set" && i + 1 < argc ? std::strchr(argv[i + 1], '=') : nullptr;
        // Returns at once, before any measuring and without an LV2 world, so it can run as a quick
        // check.
        if (arg == "--check-table") {
            const std::string fault = peerTableFault();
            std::fprintf(fault.empty() ? stdout : stderr, "%s\n",
                         fault.empty() ? "the peer table has one row for every effect" : fault.c_str());
            return fault.empty() ? 0 : 1;
        }
        // Text that is not a number reads as 0 and is raised to 1, so there is always a time to
        // take the median of.
        if (arg == "--reps" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (equals) {
            // Splits at the first equals sign: "drive=0.5" gives the symbol "drive" and the value
            // 0.5. The symbol is stored first because the setting keeps a pointer to its
            // characters.
            extraSymbols.emplace_back(argv[i + 1], static_cast<size_t>(equals - argv[i + 1]));
            extraSettings.push_back({extraSymbols.back().c_str(), std::strtof(equals + 1, nullptr)});
            ++i;
        } else {
            const bool help = arg == "--help" || arg == "-h";
            printUsage(help ? stdout : stderr, argv[0]);
            return help ? 0 : 2;
        }
    }

    // Checked before the long measurements, because the report's totals assume one row for every
    // effect.
    if (const std::string fault = peerTableFault(); !fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    // The name must match the catalogue's chain name exactly, including case.
    if (!only.empty() && std::none_of(peerMatches().begin(), peerMatches().end(), [&](const PeerMatch& match) {
            return only == kFxChainNames[static_cast<int32_t>(match.effect)];
        })) {
        std::fprintf(stderr, "no effect named %s (Heat, Distortion, ..., Reverb)\n", only.c_str());
        return 2;
    }

#if defined(__SSE__)
    // Denormals flushed for both sides, as the module runs and as audio hosts run plug-ins.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif

    // Measured first, before any peer or signal has touched the heap.
    const InstanceMemory memory48 = measureInstanceMemory(48000.0, kBlockSize);
    const InstanceMemory memory192 = measureInstanceMemory(192000.0, kBlockSize);

    // Builds the signal now, after the memory figures; later calls return the same one.
    testSignal();
    const double overhead = clockOverheadNs();
    // Declared before all peers created from it, so it is destroyed after them.
    Lv2World world(kSampleRate, kBlockSize);

    std::vector<Row> rows;
    for (const PeerMatch& match : peerMatches()) {
        if (!only.empty() && only != kFxChainNames[static_cast<int32_t>(match.effect)])
            continue;
        Row row;
        row.match = &match;
        // A fresh engine for each effect, so no delay line or envelope carries over from the
        // previous row.
        OurChain ours({match.effect});
        TimedSide oursSide(ours, kBlockSize, overhead);
        std::vector<PortSetting> settings = match.settings;
        // Goes after the row's own settings. These extras reach the single-effect runs; the peers
        // of the full chain below are created from the row's settings alone.
        settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
        // A null result is not fatal: the reason is kept in the row and our side is timed alone.
        std::unique_ptr<Lv2Peer> peer = Lv2Peer::create(world, match.uri, settings, row.peerProblem);
        if (peer) {
            PeerContender peerContender(*peer);
            TimedSide peerSide(peerContender, kBlockSize, overhead);
            runInterleaved({&oursSide, &peerSide}, repetitions);
            // Everything the report needs is copied into the row here, since the peer and its side
            // end with this block.
            row.peer = median(peerSide.times);
            row.peerDifferenceDb = peerSide.differenceDb();
            row.peerPresent = true;
            row.peerNeeds = peer->needs();
        } else {
            runInterleaved({&oursSide}, repetitions);
        }
        row.ours = median(oursSide.times);
        row.oursDifferenceDb = oursSide.differenceDb();
        rows.push_back(row);
        // Progress goes to stderr, so that stdout holds nothing but the Markdown.
        std::fprintf(stderr, "%-10s ours %7.2f ns/frame, %s %s\n", kFxChainNames[static_cast<int32_t>(match.effect)],
                     row.ours, match.peerLabel,
                     row.peerPresent ? (fixed(row.peer, 2) + " ns/frame").c_str()
                                     : ("missing: " + row.peerProblem).c_str());
    }

    std::vector<FxType> fullChain;
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
        fullChain.push_back(static_cast<FxType>(paramSpecFor(kFirstChainSlotId + slot).defaultValue));
    double chain512 = 0.0, chain64 = 0.0, peerChainTime = 0.0, emptyChain = 0.0;
    size_t peerChainLength = 0;
    // With --only the chain measurements are skipped, and the report leaves out their rows as
    // well.
    if (only.empty()) {
        std::vector<std::unique_ptr<Lv2Peer>> chainPeers;
        for (const PeerMatch& match : peerMatches()) {
            std::string problem;
            // New instances, apart from those timed alone. One that fails to load is left out and
            // the rest are joined up; its reason is already in its row.
            if (std::unique_ptr<Lv2Peer> peer = Lv2Peer::create(world, match.uri, match.settings, problem))
                chainPeers.push_back(std::move(peer));
        }
        OurChain large(fullChain), small(fullChain), empty({});
        PeerChain peerChain(std::move(chainPeers));
        // The 64-frame side processes as many frames per repetition as the others, in eight times
        // as many calls, so the times per frame compare directly.
        TimedSide largeSide(large, kBlockSize, overhead), peerSide(peerChain, kBlockSize, overhead),
            smallSide(small, kSmallBlockSize, overhead), emptySide(empty, kBlockSize, overhead);
        peerChainLength = peerChain.size();
        // An empty PeerChain would time as almost nothing, so its side is not run; its median is
        // then 0.0, which the report prints as a dash.
        if (peerChainLength > 0)
            runInterleaved({&largeSide, &peerSide, &smallSide, &emptySide}, repetitions);
        else
            runInterleaved({&largeSide, &smallSide, &emptySide}, repetitions);
        emptyChain = median(emptySide.times);
        chain512 = median(largeSide.times);
        chain64 = median(smallSide.times);
        peerChainTime = median(peerSide.times);
    }

    // The report.
    std::printf("## Tolvane FX against third-party LV2 effects\n\n");
    std::printf("Machine: %s, %u hardware threads. Build: %s, g++ %s.\n\n", cpuModel().c_str(),
                std::thread::hardware_concurrency(), TOLVANE_BUILD_TYPE, __VERSION__);
    // The count of other slots is written out in this text, as the 13 is in the rows below, so
    // both need editing when the chain changes length.
    std::printf("Ours: `FxEngine::process` directly (the engine the module runs, without the VST 3 shell), one chain "
                "slot holding the effect and the other twelve Empty, the Output stage at 0 dB included. Peers: their "
                "LV2 builds hosted with lilv. Both: the same signal (pink-ish noise plus a modulated 220 Hz tone, "
                "-15 dBFS RMS, stereo, 48 kHz), 512-frame blocks, denormals flushed, repetitions of %d frames "
                "alternating ours, peer, ours, peer ... after %d untimed ones; thread CPU time "
                "(CLOCK_THREAD_CPUTIME_ID) around the processing calls only, less the clock's own %.0f ns; median of "
                "%d repetitions per side, in ns per stereo frame.\n\n",
                kRepetitionFrames, kWarmUpRepetitions, overhead, repetitions);

    std::printf("| Effect | Ours ns/frame | Peer | Peer ns/frame | Ratio ours/peer | Target met |\n");
    std::printf("|---|---:|---|---:|---:|---|\n");
    double oursSum = 0.0, peerSum = 0.0;
    bool allPeers = true;
    for (const Row& row : rows) {
        oursSum += row.ours;
        if (!row.peerPresent) {
            // One absent peer is enough to change the label of the sum and to withhold the verdict
            // on the full chain.
            allPeers = false;
            std::printf("| %s | %s | %s | missing | - | no peer |\n", row.match->ourLabel, nsText(row.ours).c_str(),
                        row.match->peerLabel);
            continue;
        }
        peerSum += row.peer;
        // Below 1 we are faster: 30 ns against 40 ns gives 0.75 and meets the target.
        const double ratio = row.ours / row.peer;
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.match->ourLabel, nsText(row.ours).c_str(),
                    row.match->peerLabel, nsText(row.peer).c_str(), fixed(ratio, 2).c_str(),
                    ratio <= 1.0 ? "yes" : "no");
    }
    if (only.empty()) {
        const std::string peersLabel = allPeers ? "sum of the 13 peers" : "sum of the peers present";
        std::printf("| Sum of the 13 effects alone | %s | %s | %s | %s | - |\n", nsText(oursSum).c_str(),
                    peersLabel.c_str(), nsText(peerSum).c_str(),
                    peerSum > 0.0 ? fixed(oursSum / peerSum, 2).c_str() : "-");
        // Stays 0.0 without a peer chain. The verdict below tests allPeers first, since a ratio of
        // 0 would otherwise read as a target met.
        const double chainRatio = peerChainTime > 0.0 ? chain512 / peerChainTime : 0.0;
        const std::string chainLabel = "the " + std::to_string(peerChainLength) + " peers in series";
        std::printf("| Full chain, all 13 on, 512-frame blocks | %s | %s | %s | %s | %s |\n", nsText(chain512).c_str(),
                    chainLabel.c_str(), peerChainLength > 0 ? nsText(peerChainTime).c_str() : "-",
                    peerChainTime > 0.0 ? fixed(chainRatio, 2).c_str() : "-",
                    !allPeers           ? "n/a (peers missing)"
                    : chainRatio <= 0.5 ? "yes (<= 0.50)"
                                        : "no (target <= 0.50)");
        // Shows the cost paid per call: a fixed 512 ns per block is 1 ns per frame at 512 frames
        // but 8 ns at 64.
        const double blockRatio = chain64 / chain512;
        std::printf("| Full chain, 64-frame blocks | %s | our full chain at 512 | %s | %s | %s |\n",
                    nsText(chain64).c_str(), nsText(chain512).c_str(), fixed(blockRatio, 2).c_str(),
                    blockRatio <= 1.10 ? "yes (<= 1.10)" : "no (target <= 1.10)");
    }
    std::printf("\nTargets: each effect no slower than its peer (ratio <= 1.00); the full chain at most half of the "
                "peers' total, taken as the peers run in series, each fed the previous one's output (the sum of "
                "their times alone is the row above); the chain at 64-frame blocks at most 10%% above its time at "
                "512. Our chain is the default order with every effect on as in its row; the chain sides run "
                "interleaved (ours at 512, the peers, ours at 64, our empty chain, ours at 512 ...).\n\n");
    if (only.empty())
        std::printf("Our engine with every slot Empty (the slot reads and the Output stage, part of every row of "
                    "ours): %s ns/frame.\n\n",
                    nsText(emptyChain).c_str());

    std::printf("### Settings\n\nOurs (catalogue defaults otherwise):\n\n");
    // The settings are derived again from the effect through settingsFor, as OurChain did when it
    // was built.
    for (const Row& row : rows)
        std::printf("- %s: %s (output minus input: %s dB re the input)\n", row.match->ourLabel,
                    describe(settingsFor({row.match->effect})).c_str(), fixed(row.oursDifferenceDb, 1).c_str());
    std::printf("\nPeers (control ports at their defaults, then these):\n\n");
    std::printf("| Peer | Package | URI | Ports set | In words | Output minus input | What it needed |\n"
                "|---|---|---|---|---|---:|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | `%s` | %s | %s | %s | %s |\n", row.match->peerLabel, row.match->package,
                    row.match->uri, settingsList(row.match->settings).c_str(), row.match->settingsInWords,
                    row.peerPresent ? (fixed(row.peerDifferenceDb, 1) + " dB").c_str() : "-",
                    row.peerPresent ? row.peerNeeds.c_str() : ("missing: " + row.peerProblem).c_str());
    if (!extraSettings.empty())
        std::printf("\nPlus, from the command line: %s\n", settingsList(extraSettings).c_str());

    std::printf("\n### Memory of one instance\n\n");
    // Both rates must have been measured, as the table prints the two together.
    if (!memory48.measured || !memory192.measured) {
        std::printf("Not measured: this build has no processor (the VST 3 SDK was not found).\n");
    } else {
        std::printf("A fresh `FxProcessor` (with its `FxEngine`, %zu bytes of the processor's %zu), initialised, then "
                    "`setupProcessing` with 512-frame blocks; heap bytes counted through operator new and delete as "
                    "malloc holds them.\n\n",
                    memory48.engineObjectBytes, memory48.processorObjectBytes);
        std::printf("| Sample rate | Heap held after setupProcessing | + sizeof(FxEngine) | Whole instance (object, "
                    "initialize and setupProcessing heap) |\n|---:|---:|---:|---:|\n");
        for (const auto& [rate, m] : {std::pair{48000, memory48}, std::pair{192000, memory192}}) {
            // Adds the heap of creation to that of set-up; the engine's size is not added on top,
            // unlike in the column before it.
            const long long whole = m.creationHeapBytes + m.setupHeapBytes;
            std::printf("| %d Hz | %lld bytes (%.2f MiB) | %lld bytes (%.2f MiB) | %lld bytes (%.2f MiB) |\n", rate,
                        m.setupHeapBytes, m.setupHeapBytes / 1048576.0,
                        m.setupHeapBytes + static_cast<long long>(m.engineObjectBytes),
                        (m.setupHeapBytes + static_cast<long long>(m.engineObjectBytes)) / 1048576.0, whole,
                        whole / 1048576.0);
        }
    }
    return 0;
}

} // namespace
} // namespace Tolvane::Bench

// The exit code is the one run returns, so a calling script can tell a table fault (1) from wrong
// arguments (2).
int main(int argc, char** argv)
{
    return Tolvane::Bench::run(argc, argv);
}
