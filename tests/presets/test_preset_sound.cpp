// The factory presets measured as an engineer would, on a drum loop, a chord and bass part,
// speech, a low-end mix and a dense kit (made by tests/presets/test_materials.cpp) rendered
// through `tolvane render --tail auto`: loudness kept within 2 LU of the input unless a preset
// declares otherwise, true peak at most -1 dBTP, no DC added, a tail that ends by itself, a low
// end that keeps with the midrange, no notch and no narrow peak in a static chain's response, a
// high-pass that does not ring, and what each preset declares in its "expect:" lines. Writes the measured table that
// README's preset table is made from (scripts/preset-table.sh) and checks README against it.

#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "loudness_meter.h"
#include "preset_table.h"
#include "presets/factory_preset_files.h"
#include "support/sanitizer_build.h"
#include "test_materials.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;
using Cli::FactoryPreset;
using Cli::PresetExpectation;
using Kind = PresetExpectation::Kind;

// The limits every preset keeps unless it declares otherwise.
constexpr double kLoudnessChangeLu = 2.0;
constexpr double kMaxTruePeakDbtp = -1.0;
constexpr double kMaxAddedDcDb = -50.0;
constexpr double kMaxTailSeconds = 20.0;
constexpr double kMaxDipDb = 6.0;
constexpr double kMaxPeakDb = 6.0;
// The low end, 20 to 60 Hz, against the midrange, 200 Hz to 2 kHz: in the response at -30 dBFS
// its highest point at most 3 dB over the midrange's median, and on material the low band's
// change at most 2 dB over the midrange band's, unless a preset declares a low boost. Material is
// read for it when its low band is within 30 dB of its midrange (speech has next to none).
constexpr double kLowBandHz[2] = {20.0, 60.0};
constexpr double kMidBandHz[2] = {200.0, 2000.0};
constexpr double kMaxLowRiseDb = 3.0;
constexpr double kMaxLowChangeDb = 2.0;
constexpr double kLowContentDb = -30.0;
// A high-pass that keeps DC and rumble out rises at most this far above 0 dB.
constexpr double kMaxHighPassRiseDb = 0.5;
constexpr double kBandLeakDb = -20.0;
constexpr double kMaxWidthCorrelation = 0.7;
constexpr double kEchoToleranceMs = 5.0;
constexpr double kPresetsDifferDb = 3.0;
// The effects whose response does not move with time: only their chains are read for notches.
const std::set<std::string> kStaticEffects = {"Heat", "Distortion", "Bitcrusher", "EQ", "Filter", "Comp", "OTT"};

bool writeStereoWav(const fs::path& path, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(kMaterialRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    sf_close(file);
    return written;
}

std::vector<float> readStereoWav(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> interleaved;
    if (info.channels == 2) {
        interleaved.resize(static_cast<size_t>(info.frames) * 2);
        sf_readf_float(file, interleaved.data(), info.frames);
    }
    sf_close(file);
    return interleaved;
}

double toDb(double linear)
{
    return linear > 1e-12 ? 20.0 * std::log10(linear) : -240.0;
}

// --- Measures ----------------------------------------------------------------------------

// Power spectrum (Welch: Hann windows of kFft frames, half overlapping) of both channels summed,
// per bin of kMaterialRate / kFft Hz.
constexpr int kFft = 8192;

std::vector<double> powerSpectrum(const std::vector<float>& interleaved)
{
    struct Free {
        void operator()(void* p) const { fftw_free(p); }
    };
    std::unique_ptr<double, Free> in(static_cast<double*>(fftw_malloc(sizeof(double) * kFft)));
    std::unique_ptr<fftw_complex, Free> out(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (kFft / 2 + 1))));
    fftw_plan plan = fftw_plan_dft_r2c_1d(kFft, in.get(), out.get(), FFTW_ESTIMATE);
    std::vector<double> power(kFft / 2 + 1, 0.0);
    const size_t frames = interleaved.size() / 2;
    for (size_t start = 0; start + kFft <= std::max(frames, static_cast<size_t>(kFft)); start += kFft / 2) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kFft; ++i) {
                const size_t at = start + static_cast<size_t>(i);
                const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFft);
                in.get()[i] = at < frames ? window * interleaved[2 * at + static_cast<size_t>(c)] : 0.0;
            }
            fftw_execute(plan);
            for (int k = 0; k <= kFft / 2; ++k)
                power[static_cast<size_t>(k)] += out.get()[k][0] * out.get()[k][0] + out.get()[k][1] * out.get()[k][1];
        }
    }
    fftw_destroy_plan(plan);
    return power;
}

double binHz(size_t k)
{
    return static_cast<double>(k) * kMaterialRate / kFft;
}

double bandPower(const std::vector<double>& power, const double (&band)[2])
{
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
        if (binHz(k) >= band[0] && binHz(k) <= band[1])
            sum += power[k];
    return sum + 1e-30;
}

// How much more the low band changed than the midrange, in dB; NaN for material with too little
// low end to tell.
double lowChangeDb(const std::vector<double>& in, const std::vector<double>& out)
{
    if (10.0 * std::log10(bandPower(in, kLowBandHz) / bandPower(in, kMidBandHz)) < kLowContentDb)
        return std::nan("");
    return 10.0 * std::log10(bandPower(out, kLowBandHz) / bandPower(in, kLowBandHz)) -
           10.0 * std::log10(bandPower(out, kMidBandHz) / bandPower(in, kMidBandHz));
}

// Energy outside [low, high] against the energy inside, in dB, over 20 Hz to 20 kHz (a DC
// offset is not sound, and is measured apart).
double bandLeakDb(const std::vector<double>& power, double low, double high)
{
    double inside = 0.0, outside = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double hz = binHz(k);
        if (hz < 20.0 || hz > 20000.0)
            continue;
        (hz >= low && hz <= high ? inside : outside) += power[k];
    }
    return 10.0 * std::log10((outside + 1e-30) / (inside + 1e-30));
}

// What tells two renders apart by ear: a spectrogram in dB, sixth-octave bands (25 Hz to 16 kHz)
// of the mid signal over 100 ms windows, each cell floored 60 dB below the loudest.
constexpr int kPrintFft = 4096;

std::vector<double> soundPrint(const std::vector<float>& interleaved)
{
    struct Free {
        void operator()(void* p) const { fftw_free(p); }
    };
    std::unique_ptr<double, Free> in(static_cast<double*>(fftw_malloc(sizeof(double) * kPrintFft)));
    std::unique_ptr<fftw_complex, Free> out(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (kPrintFft / 2 + 1))));
    fftw_plan plan = fftw_plan_dft_r2c_1d(kPrintFft, in.get(), out.get(), FFTW_ESTIMATE);
    std::vector<std::pair<size_t, size_t>> bands; // bins of each band
    for (double centre = 25.0; centre <= 16000.0; centre *= std::pow(2.0, 1.0 / 6.0)) {
        const auto from =
            static_cast<size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 12.0) * kPrintFft / kMaterialRate));
        const auto to = static_cast<size_t>(std::ceil(centre * std::pow(2.0, 1.0 / 12.0) * kPrintFft / kMaterialRate));
        bands.emplace_back(from, std::max(to, from + 1));
    }
    std::vector<double> print;
    const size_t frames = interleaved.size() / 2;
    const auto hop = static_cast<size_t>(0.1 * kMaterialRate);
    for (size_t start = 0; start < frames; start += hop) {
        for (int i = 0; i < kPrintFft; ++i) {
            const size_t at = start + static_cast<size_t>(i);
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kPrintFft);
            in.get()[i] = at < frames ? window * 0.5 * (interleaved[2 * at] + interleaved[2 * at + 1]) : 0.0;
        }
        fftw_execute(plan);
        for (const auto& [from, to] : bands) {
            double sum = 0.0;
            for (size_t k = from; k < to; ++k)
                sum += out.get()[k][0] * out.get()[k][0] + out.get()[k][1] * out.get()[k][1];
            print.push_back(10.0 * std::log10(sum + 1e-30));
        }
    }
    fftw_destroy_plan(plan);
    const double loudest = print.empty() ? 0.0 : *std::max_element(print.begin(), print.end());
    for (double& cell : print)
        cell = std::max(cell, loudest - 60.0);
    return print;
}

// RMS of the differences in dB over the cells either render sounds in (within 40 dB of its
// loudest); cells past the shorter render compare against its floor.
double printDistanceDb(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || b.empty())
        return 0.0;
    const double floorA = *std::min_element(a.begin(), a.end());
    const double floorB = *std::min_element(b.begin(), b.end());
    const double audibleA = *std::max_element(a.begin(), a.end()) - 40.0;
    const double audibleB = *std::max_element(b.begin(), b.end()) - 40.0;
    double sum = 0.0;
    size_t cells = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const double x = i < a.size() ? a[i] : floorA;
        const double y = i < b.size() ? b[i] : floorB;
        if (x < audibleA && y < audibleB)
            continue;
        sum += (x - y) * (x - y);
        ++cells;
    }
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(cells, 1)));
}

// Left/right correlation with each channel's mean removed.
double correlation(const std::vector<float>& interleaved)
{
    const size_t frames = interleaved.size() / 2;
    double meanL = 0.0, meanR = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        meanL += interleaved[2 * i];
        meanR += interleaved[2 * i + 1];
    }
    meanL /= static_cast<double>(frames);
    meanR /= static_cast<double>(frames);
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double l = interleaved[2 * i] - meanL, r = interleaved[2 * i + 1] - meanR;
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return lr / std::sqrt(ll * rr + 1e-30);
}

// DC the render added, per channel, as a level: for a linear chain with its whole tail rendered,
// the sum of the output is the sum of the input times the chain's gain at DC. A chain may pass
// the input's offset on, take it away, or raise it along with the sound (`levelGain`); any
// offset beyond that is added.
double addedDcDb(const std::vector<float>& in, const std::vector<float>& out, double levelGain)
{
    double added = 0.0;
    for (size_t c = 0; c < 2; ++c) {
        double sumIn = 0.0, sumOut = 0.0;
        for (size_t i = c; i < in.size(); i += 2)
            sumIn += in[i];
        for (size_t i = c; i < out.size(); i += 2)
            sumOut += out[i];
        const double kept = std::max(levelGain, 1.0) * std::abs(sumIn);
        added = std::max(added, (std::abs(sumOut) - kept) / static_cast<double>(in.size() / 2));
    }
    return toDb(added);
}

struct MaterialFigures {
    double loudnessChangeLu = 0.0;
    double truePeakDbtp = 0.0;
    double addedDcDb = 0.0;
    double tailSeconds = 0.0;
    double correlation = 1.0;
    double lowChangeDb = 0.0;            // NaN where the material has too little low end
    std::map<size_t, double> bandLeakDb; // by expectation index
    std::vector<double> print;
};

struct PresetFigures {
    std::vector<MaterialFigures> materials;
    double echoMs = 0.0;
    double lowRiseDb = 0.0; // the response's highest point from 20 to 60 Hz over the midrange's median
    std::vector<std::pair<double, double>> dips;  // frequency, depth below the higher neighbour
    std::vector<std::pair<double, double>> peaks; // frequency, height above the higher neighbour
};

using Response = std::vector<std::pair<double, double>>; // frequency, gain in dB

double lowRiseDb(const Response& response)
{
    std::vector<double> mid;
    double low = -240.0;
    for (const auto& [hz, db] : response) {
        if (hz >= kMidBandHz[0] && hz <= kMidBandHz[1])
            mid.push_back(db);
        if (hz >= kLowBandHz[0] && hz <= kLowBandHz[1])
            low = std::max(low, db);
    }
    if (mid.empty())
        return 0.0;
    std::nth_element(mid.begin(), mid.begin() + static_cast<std::ptrdiff_t>(mid.size() / 2), mid.end());
    return low - mid[mid.size() / 2];
}

// Narrow dips and peaks of a response, 30 Hz to 16 kHz: points more than `limit` below (above)
// the higher (lower) of their neighbours half an octave away, and below (above) both.
std::vector<std::pair<double, double>> outliers(const Response& response, double limit, bool peaks)
{
    constexpr size_t kHalfOctave = 12; // points are 1/24 octave apart
    std::vector<std::pair<double, double>> found;
    for (size_t i = kHalfOctave; i + kHalfOctave < response.size(); ++i) {
        const double hz = response[i].first;
        if (hz < 30.0 || hz > 16000.0)
            continue;
        const double below = response[i - kHalfOctave].second, above = response[i + kHalfOctave].second;
        const double y = response[i].second;
        const double by = peaks ? y - std::max(below, above) : std::min(below, above) - y;
        if (peaks ? y > std::max(below, above) && y - std::min(below, above) > limit && by > limit
                  : y < std::min(below, above) && std::max(below, above) - y > limit)
            found.emplace_back(hz, peaks ? by : std::max(below, above) - y);
    }
    return found;
}

// --- Rendering ---------------------------------------------------------------------------

class PresetSound : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        std::string error;
        materials = {drumLoop(), chordsAndBass(), speech(error), lowEnd(), denseDrums()};
        speechError = error;
        for (const Material& material : materials)
            materialPower.push_back(powerSpectrum(material.samples));
    }

    // Every material through the preset with the automatic tail, in one batch render.
    std::vector<std::vector<float>> render(const FactoryPreset& preset)
    {
        const fs::path out = scratch.path / "out";
        fs::remove_all(out);
        std::string inputs;
        for (size_t m = 0; m < materials.size(); ++m)
            inputs += " " + shellQuoted(scratch.path / ("material" + std::to_string(m) + ".wav"));
        const CliResult result = runCli("render" + inputs + " -o " + shellQuoted(out) + " --tail auto --quiet -j 2" +
                                        " --preset " + shellQuoted(factoryPresetFile(preset)));
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::vector<float>> rendered;
        for (size_t m = 0; m < materials.size(); ++m)
            rendered.push_back(readStereoWav(out / ("material" + std::to_string(m) + ".wav")));
        return rendered;
    }

    void SetUp() override
    {
        if (kSanitizerBuild)
            GTEST_SKIP() << "measured in the release build: the renders take minutes under the sanitizers";
        ASSERT_TRUE(speechError.empty()) << speechError;
        for (size_t m = 0; m < materials.size(); ++m)
            ASSERT_TRUE(writeStereoWav(scratch.path / ("material" + std::to_string(m) + ".wav"), materials[m].samples));
    }

    // When the first echo arrives, in ms after the direct sound: the largest peak of the impulse
    // response between half and one and a half times the declared time (short taps of a chorus or
    // a doubler, and later repeats, fall outside).
    double echoMs(const FactoryPreset& preset, double declaredMs)
    {
        std::vector<float> impulse(static_cast<size_t>(4.0 * kMaterialRate) * 2, 0.0f);
        const size_t at = static_cast<size_t>(0.25 * kMaterialRate);
        impulse[2 * at] = impulse[2 * at + 1] = 0.5f;
        const fs::path in = scratch.path / "impulse.wav", out = scratch.path / "impulse-out.wav";
        EXPECT_TRUE(writeStereoWav(in, impulse));
        const CliResult result = runCli("render " + shellQuoted(in) + " " + shellQuoted(out) +
                                        " --tail 0 --quiet --preset " + shellQuoted(factoryPresetFile(preset)));
        EXPECT_EQ(result.status, 0) << result.output;
        const std::vector<float> response = readStereoWav(out);
        double best = 0.0, bestMs = 0.0;
        for (size_t i = at; i < response.size() / 2; ++i) {
            const double ms = 1000.0 * static_cast<double>(i - at) / kMaterialRate;
            if (ms < 0.5 * declaredMs)
                continue;
            if (ms > 1.5 * declaredMs)
                break;
            const double level = std::abs(response[2 * i]) + std::abs(response[2 * i + 1]);
            if (level > best) {
                best = level;
                bestMs = ms;
            }
        }
        return bestMs;
    }

    // The response at -30 dBFS, 20 Hz to 20 kHz in 1/24-octave points, as `tolvane plot` reads it.
    Response response(const std::string& settings)
    {
        const fs::path csv = scratch.path / "response.csv";
        const CliResult result = runCli("plot " + shellQuoted(csv) + " --quiet --level -30 " + settings);
        EXPECT_EQ(result.status, 0) << result.output;
        Response response;
        std::ifstream file(csv);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("response,", 0) != 0)
                continue;
            std::stringstream row(line.substr(9));
            std::string x, y;
            std::getline(row, x, ',');
            std::getline(row, y, ',');
            response.emplace_back(std::stod(x), std::stod(y));
        }
        return response;
    }

    static inline std::vector<Material> materials;
    static inline std::vector<std::vector<double>> materialPower;
    static inline std::string speechError;
    ScratchFolder scratch{"tolvane-preset-sound"};
};

const PresetExpectation* declared(const FactoryPreset& preset, Kind kind)
{
    for (const PresetExpectation& e : preset.expectations)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

std::string fixed(double value, int decimals, bool sign = false)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << (sign ? std::showpos : std::noshowpos) << value;
    const std::string s = text.str();
    return s == "-0.0" || s == "+0.0" || s == "-0.00" ? (decimals == 1 ? "0.0" : "0.00") : s;
}

// The README's table: one row per preset, what the table says of it and what was measured,
// written where scripts/preset-table.sh finds it.
std::string measuredTable(const std::vector<PresetFigures>& figures)
{
    std::ostringstream md;
    md << "| Preset | Category | What it is for | Effects, in chain order "
          "| Loudness change (drums / chords / speech / low end / dense drums) | True peak, highest "
          "| Low end against the midrange (response / material) | Tail, longest |\n";
    md << "|---|---|---|---|---|---|---|---|\n";
    for (size_t p = 0; p < factoryPresetTable().size(); ++p) {
        const FactoryPreset& preset = factoryPresetTable()[p];
        std::string chain;
        for (const std::string& effect : preset.chain)
            chain += (chain.empty() ? "" : " → ") + effect;
        md << "| " << preset.name << " | " << preset.category << " | " << preset.purpose << " | " << chain << " | ";
        double peak = -200.0, tail = 0.0, low = -240.0;
        for (size_t m = 0; m < figures[p].materials.size(); ++m) {
            const MaterialFigures& f = figures[p].materials[m];
            md << (m ? " / " : "") << fixed(f.loudnessChangeLu, 1, true);
            peak = std::max(peak, f.truePeakDbtp);
            tail = std::max(tail, f.tailSeconds);
            if (!std::isnan(f.lowChangeDb))
                low = std::max(low, f.lowChangeDb);
        }
        md << " LU | " << fixed(peak, 1) << " dBTP | " << fixed(figures[p].lowRiseDb, 1, true) << " / "
           << fixed(low, 1, true) << " dB | " << fixed(tail, 1) << " s |\n";
    }
    return md.str();
}

TEST_F(PresetSound, EveryFactoryPresetKeepsItsLimitsOnRealMaterial)
{
    // TOLVANE_PRESET_ONLY=TEXT measures only the presets whose name holds TEXT (for tuning one).
    const char* only = std::getenv("TOLVANE_PRESET_ONLY");
    std::vector<PresetFigures> figures;
    for (const FactoryPreset& preset : factoryPresetTable()) {
        if (only && preset.name.find(only) == std::string::npos)
            continue;
        SCOPED_TRACE(preset.name);
        PresetFigures pf;
        const std::vector<std::vector<float>> rendered = render(preset);
        for (size_t m = 0; m < materials.size(); ++m) {
            SCOPED_TRACE(materials[m].name);
            const std::vector<float>& in = materials[m].samples;
            const std::vector<float>& out = rendered[m];
            ASSERT_GE(out.size(), in.size());
            MaterialFigures f;
            Metering::LoudnessFigures before, after;
            std::string error;
            ASSERT_TRUE(
                Metering::measureLoudness(in.data(), static_cast<int64_t>(in.size() / 2), 2, kMaterialRate, before, error));
            ASSERT_TRUE(
                Metering::measureLoudness(out.data(), static_cast<int64_t>(out.size() / 2), 2, kMaterialRate, after, error));
            f.loudnessChangeLu = after.integratedLufs - before.integratedLufs;
            f.truePeakDbtp = after.truePeakDbtp;
            f.addedDcDb = addedDcDb(in, out, std::pow(10.0, f.loudnessChangeLu / 20.0));
            f.tailSeconds = static_cast<double>(out.size() - in.size()) / 2.0 / kMaterialRate;
            f.correlation = correlation(out);
            const std::vector<double> power = powerSpectrum(out);
            f.lowChangeDb = lowChangeDb(materialPower[m], power);
            for (size_t e = 0; e < preset.expectations.size(); ++e)
                if (preset.expectations[e].kind == Kind::kBand && !materials[m].lowEndAndPeaksOnly)
                    f.bandLeakDb[e] = bandLeakDb(power, preset.expectations[e].low, preset.expectations[e].high);
            f.print = soundPrint(out);

            const PresetExpectation* lowBoost = declared(preset, Kind::kLowBoost);
            if (!std::isnan(f.lowChangeDb)) {
                EXPECT_LE(f.lowChangeDb, lowBoost ? lowBoost->high : kMaxLowChangeDb)
                    << "20-60 Hz change over the 200 Hz-2 kHz change (dB)";
            }
            const PresetExpectation* loudness = declared(preset, Kind::kLoudness);
            const double low = loudness ? loudness->low : -kLoudnessChangeLu;
            const double high = loudness ? loudness->high : kLoudnessChangeLu;
            if (!materials[m].lowEndAndPeaksOnly) {
                EXPECT_GE(f.loudnessChangeLu, low) << "loudness change (LU)";
                EXPECT_LE(f.loudnessChangeLu, high) << "loudness change (LU)";
            }
            EXPECT_LE(f.truePeakDbtp, kMaxTruePeakDbtp) << "true peak (dBTP)";
            EXPECT_LE(f.addedDcDb, kMaxAddedDcDb) << "DC added (dBFS)";
            const PresetExpectation* tail = declared(preset, Kind::kTail);
            EXPECT_LE(f.tailSeconds, tail ? tail->high : kMaxTailSeconds) << "automatic tail (s)";
            if (tail) {
                EXPECT_GE(f.tailSeconds, tail->low) << "automatic tail (s)";
            }
            if (declared(preset, Kind::kWidth)) {
                EXPECT_LT(f.correlation, kMaxWidthCorrelation) << "left/right correlation";
            }
            for (const auto& [e, leak] : f.bandLeakDb)
                EXPECT_LE(leak, kBandLeakDb)
                    << "energy outside the band (dB), table line " << preset.expectations[e].line;
            std::cout << preset.name << " / " << materials[m].name << " (" << fixed(before.integratedLufs, 1)
                      << " LUFS): " << fixed(f.loudnessChangeLu, 2, true) << " LU, true peak "
                      << fixed(f.truePeakDbtp, 2) << " dBTP, DC added " << fixed(f.addedDcDb, 1) << " dBFS, tail "
                      << fixed(f.tailSeconds, 2) << " s, correlation " << fixed(f.correlation, 2)
                      << (std::isnan(f.lowChangeDb) ? "" : ", low end " + fixed(f.lowChangeDb, 1, true) + " dB")
                      << (f.bandLeakDb.empty() ? ""
                                               : ", outside the band " + fixed(f.bandLeakDb.begin()->second, 1) + " dB")
                      << "\n";
            pf.materials.push_back(std::move(f));
        }
        if (const PresetExpectation* echo = declared(preset, Kind::kEcho)) {
            pf.echoMs = echoMs(preset, echo->low);
            EXPECT_NEAR(pf.echoMs, echo->low, kEchoToleranceMs) << "first echo (ms)";
        }
        const Response measured = response("--preset " + shellQuoted(factoryPresetFile(preset)));
        pf.lowRiseDb = lowRiseDb(measured);
        const PresetExpectation* lowBoost = declared(preset, Kind::kLowBoost);
        EXPECT_LE(pf.lowRiseDb, lowBoost ? lowBoost->high : kMaxLowRiseDb)
            << "20-60 Hz over the 200 Hz-2 kHz median in the response at -30 dBFS (dB)";
        const bool staticChain = std::all_of(preset.chain.begin(), preset.chain.end(), [](const std::string& effect) {
            return kStaticEffects.count(effect) > 0;
        });
        if (staticChain && !declared(preset, Kind::kBand)) {
            pf.dips = outliers(measured, kMaxDipDb, false);
            for (const auto& [hz, depth] : pf.dips)
                ADD_FAILURE() << "a dip " << depth << " dB deep at " << hz << " Hz in the response at -30 dBFS";
            pf.peaks = outliers(measured, kMaxPeakDb, true);
            for (const auto& [hz, height] : pf.peaks)
                ADD_FAILURE() << "a peak " << height << " dB high at " << hz << " Hz in the response at -30 dBFS";
        }
        figures.push_back(std::move(pf));
    }

    if (only)
        return;
    // Two presets differ when, on some material, their spectrograms lie more than 3 dB apart (RMS
    // over bands and moments): another tone, another echo, another movement.
    for (size_t a = 0; a < figures.size(); ++a)
        for (size_t b = a + 1; b < figures.size(); ++b) {
            double most = 0.0;
            for (size_t m = 0; m < materials.size(); ++m)
                most = std::max(most, printDistanceDb(figures[a].materials[m].print, figures[b].materials[m].print));
            EXPECT_GT(most, kPresetsDifferDb)
                << factoryPresetTable()[a].name << " sounds like " << factoryPresetTable()[b].name;
        }

    const std::string measured = measuredTable(figures);
    std::ofstream(TOLVANE_PRESET_MEASUREMENTS) << measured;
    std::cout << measured;

    // README carries the same table (scripts/preset-table.sh writes it there).
    std::ifstream readme(TOLVANE_README_PATH);
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(measured), std::string::npos)
        << "README's measured preset table is not this run's: run scripts/preset-table.sh";
}

// The Filter as a preset sets it up for a high-pass, alone in the chain: it keeps DC and rumble
// out without ringing at its cutoff (a resonant high-pass at 20 Hz boosts the very band it guards).
TEST_F(PresetSound, HighPassesKeepDcOutWithoutRinging)
{
    size_t checked = 0;
    for (const FactoryPreset& preset : factoryPresetTable()) {
        std::string settings;
        bool highPass = false;
        for (const Cli::PresetSetting& setting : preset.settings)
            if (setting.text.rfind("FX Filter ", 0) == 0) {
                settings += " --set " + shellQuoted(setting.text);
                highPass = highPass || setting.text == "FX Filter Type=High pass";
            }
        if (!highPass)
            continue;
        SCOPED_TRACE(preset.name);
        ++checked;
        double highest = -240.0, at = 0.0;
        for (const auto& [hz, db] : response(settings))
            if (db > highest) {
                highest = db;
                at = hz;
            }
        EXPECT_LE(highest, kMaxHighPassRiseDb) << "the high-pass rises at " << at << " Hz";
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace Tolvane::Test
