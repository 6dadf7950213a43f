#include "reverb_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace Tolvane::Cli {

namespace {

// The response starts where its power first comes within 20 dB of its peak (ISO 3382-1).
constexpr double kOnsetBelowPeakDb = 20.0;
// A dry path arrives with the impulse: the direct sound, its first 5 ms. Where it holds more of
// the energy than the fit's top leaves above it (5 dB: a reverb at a low Mix), the decay is
// measured from after it, as the reverberation it is.
constexpr double kDirectSoundSeconds = 0.005;
// The floor is found as Lundeby, Vigran, Bietz and Vorländer (1995) find it: a first envelope
// of 10 ms means, the floor first read from the last tenth of the response, a rough slope
// down to 10 dB above it; then, in up to five rounds, an envelope of five windows per 10 dB of
// decay, the floor read from 10 dB of decay past the point where the slope meets it (or the
// last tenth, if that is longer), and the late slope fitted over the 20 dB that end 5 dB above
// the floor.
constexpr double kFirstWindowSeconds = 0.01;
constexpr double kNoiseTailFraction = 0.1;
constexpr double kRoughFitAboveNoiseDb = 10.0;
constexpr int kWindowsPer10Db = 5;
constexpr int kMaxRounds = 5;
constexpr double kNoiseAfterCrossingDb = 10.0;
constexpr double kLateFitTopAboveNoiseDb = 25.0;
constexpr double kLateFitBottomAboveNoiseDb = 5.0;
// The fit's lower end must stay this far above the floor (ISO 3382-1: 45 dB of decay above
// the noise for T30, 35 dB for T20).
constexpr double kFitMarginAboveNoiseDb = 10.0;
// Anything that decays less than this above its floor has no slope worth fitting.
constexpr double kMinDecayDb = 20.0;
constexpr double kFitTopDb = -5.0;
constexpr double kT30BottomDb = -35.0;
constexpr double kT20BottomDb = -25.0;
// dB per neper of power: 10 / ln 10.
constexpr double kDbPerNeper = 4.3429448190325175;

double dbOf(double power)
{
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

double meanOf(const std::vector<double>& power, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += power[i];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

// Mean power in windows of `window` samples from `from` on, in dB, with each window's middle
// in seconds. A last window shorter than half a window is left out.
struct Envelope {
    std::vector<double> seconds;
    std::vector<double> db;
};

Envelope envelopeOf(const std::vector<double>& power, size_t from, size_t window, double sampleRate)
{
    Envelope envelope;
    for (size_t first = from; first + (window + 1) / 2 <= power.size(); first += window) {
        const size_t last = std::min(power.size(), first + window);
        envelope.seconds.push_back((static_cast<double>(first + last) / 2.0) / sampleRate);
        envelope.db.push_back(dbOf(meanOf(power, first, last)));
    }
    return envelope;
}

struct Line {
    double slope = 0.0; // dB per second
    double intercept = 0.0;
    double at(double t) const { return intercept + slope * t; }
    // Where the line reaches `db`.
    double timeOf(double db) const { return (db - intercept) / slope; }
};

// Least squares over (x, y) pairs given as running sums, x measured from `origin`.
struct LineFit {
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    void add(double x, double y)
    {
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    std::optional<Line> line(double origin) const
    {
        const double denominator = n * sxx - sx * sx;
        if (n < 2.0 || !(denominator > 0.0))
            return std::nullopt;
        const double slope = (n * sxy - sx * sy) / denominator;
        const double intercept = (sy - slope * sx) / n;
        return Line{slope, intercept - slope * origin};
    }
};

// The envelope's decay from its loudest window on: the windows from the first at or below
// `topDb` to the last at or above `bottomDb`. Silent windows between (the gap between a direct
// sound and a reverb's first reflections) are left out.
std::optional<Line> fitDecay(const Envelope& envelope, double topDb, double bottomDb)
{
    const auto loudest =
        static_cast<size_t>(std::max_element(envelope.db.begin(), envelope.db.end()) - envelope.db.begin());
    size_t first = loudest;
    while (first < envelope.db.size() && envelope.db[first] > topDb)
        ++first;
    size_t last = envelope.db.size();
    while (last > first && envelope.db[last - 1] < bottomDb)
        --last;
    LineFit fit;
    const double origin = envelope.seconds[loudest];
    for (size_t k = first; k < last; ++k)
        if (std::isfinite(envelope.db[k]))
            fit.add(envelope.seconds[k] - origin, envelope.db[k]);
    const auto line = fit.line(origin);
    return line && line->slope < 0.0 ? line : std::nullopt;
}

ReverbTime notMeasured(std::string reason)
{
    ReverbTime result;
    result.reason = std::move(reason);
    return result;
}

} // namespace

ReverbTime reverbTime(const std::vector<float>& samples, double sampleRate)
{
    std::vector<double> power(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        power[i] = static_cast<double>(samples[i]) * samples[i];
    return reverbTimeOfPower(power, sampleRate);
}

// Where the decay starts: the first sample within 20 dB of the peak, or of the peak after the
// direct sound where that holds the top 5 dB of the energy.
size_t decayOnset(const std::vector<double>& power, double sampleRate)
{
    const auto onsetOf = [&](size_t from) {
        const auto peak = std::max_element(power.begin() + static_cast<std::ptrdiff_t>(from), power.end());
        const double level = *peak * std::pow(10.0, -kOnsetBelowPeakDb / 10.0);
        return static_cast<size_t>(std::find_if(power.begin() + static_cast<std::ptrdiff_t>(from), power.end(),
                                                [&](double p) { return p >= level; }) -
                                   power.begin());
    };
    const size_t onset = onsetOf(0);
    const size_t directEnd = std::min(power.size(), onset + static_cast<size_t>(kDirectSoundSeconds * sampleRate));
    const double direct = meanOf(power, onset, directEnd) * static_cast<double>(directEnd - onset);
    const double rest = meanOf(power, directEnd, power.size()) * static_cast<double>(power.size() - directEnd);
    if (rest > 0.0 && direct > (direct + rest) * (1.0 - std::pow(10.0, kFitTopDb / 10.0)))
        return onsetOf(directEnd);
    return onset;
}

ReverbTime reverbTimeOfPower(const std::vector<double>& power, double sampleRate)
{
    const auto peak = std::max_element(power.begin(), power.end());
    if (power.empty() || !(sampleRate > 0.0) || !(*peak > 0.0) || !std::isfinite(*peak))
        return notMeasured("no response");
    const size_t onset = decayOnset(power, sampleRate);
    const size_t end = power.size();
    const size_t tailFrom = end - static_cast<size_t>(static_cast<double>(end - onset) * kNoiseTailFraction);

    // The floor and where the decay meets it. A response that ends in digital silence has none:
    // its integral runs to its last sound.
    double noise = meanOf(power, tailFrom, end);
    double crossing = static_cast<double>(end) / sampleRate;
    std::optional<Line> late;
    const Envelope first =
        envelopeOf(power, onset, std::max<size_t>(1, std::lround(kFirstWindowSeconds * sampleRate)), sampleRate);
    if (first.db.size() < 2)
        return notMeasured("no decay");
    const double loudestDb = *std::max_element(first.db.begin(), first.db.end());
    if (noise > 0.0) {
        if (loudestDb - dbOf(noise) < kMinDecayDb) {
            char reason[96];
            std::snprintf(reason, sizeof(reason), "only %.0f dB above the noise", loudestDb - dbOf(noise));
            return notMeasured(reason);
        }
        late = fitDecay(first, loudestDb, dbOf(noise) + kRoughFitAboveNoiseDb);
        if (!late)
            return notMeasured("no decay");
        crossing = late->timeOf(dbOf(noise));
        for (int round = 0; round < kMaxRounds; ++round) {
            const double secondsPer10Db = 10.0 / -late->slope;
            const auto window = std::clamp<size_t>(std::lround(secondsPer10Db / kWindowsPer10Db * sampleRate), 1,
                                                   std::max<size_t>(1, (end - onset) / 8));
            const Envelope envelope = envelopeOf(power, onset, window, sampleRate);
            const double noiseFromSeconds = crossing + kNoiseAfterCrossingDb / 10.0 * secondsPer10Db;
            const auto noiseFrom = static_cast<size_t>(std::clamp(noiseFromSeconds * sampleRate, 0.0, double(end)));
            noise = meanOf(power, std::min(noiseFrom, tailFrom), end);
            const double noiseDb = dbOf(noise);
            const double loudest = *std::max_element(envelope.db.begin(), envelope.db.end());
            const auto next = fitDecay(envelope, std::min(loudest, noiseDb + kLateFitTopAboveNoiseDb),
                                       noiseDb + kLateFitBottomAboveNoiseDb);
            if (!next)
                break;
            const double nextCrossing = next->timeOf(noiseDb);
            const bool settled = std::abs(nextCrossing - crossing) * sampleRate < static_cast<double>(window);
            late = next;
            crossing = nextCrossing;
            if (settled)
                break;
        }
        crossing = std::clamp(crossing, static_cast<double>(onset) / sampleRate, static_cast<double>(end) / sampleRate);
    }

    // The Schroeder integral of the decay alone (the floor's mean power taken off) up to the
    // crossing, plus the energy the decay would have had beyond it: at the crossing its power
    // is the floor's, falling with the late slope. Without the floor taken off, the noise
    // integrated before the crossing would lengthen a T20 by some 2 %.
    const size_t stop = std::max(onset + 1, std::min(end, static_cast<size_t>(std::lround(crossing * sampleRate))));
    const double floor = late ? noise : 0.0;
    const double beyond = late ? noise * kDbPerNeper / -late->slope * sampleRate : 0.0;
    std::vector<double> integral(stop - onset);
    double sum = beyond;
    for (size_t i = stop; i-- > onset;) {
        sum += power[i] - floor;
        integral[i - onset] = sum;
    }
    const double total = integral.front();
    const auto crossingOf = [&](double db) -> std::optional<size_t> {
        const double level = total * std::pow(10.0, db / 10.0);
        for (size_t i = 0; i < integral.size(); ++i)
            if (integral[i] <= level)
                return onset + i;
        return std::nullopt;
    };

    ReverbTime result;
    result.noiseFloorDb = dbOf(noise);
    result.truncationSeconds = static_cast<double>(stop) / sampleRate;
    // T30 where the decay's level at the fit's lower end stays well above the floor, else T20.
    const auto clearOfNoise = [&](size_t at) {
        return !late || late->at(static_cast<double>(at) / sampleRate) >= dbOf(noise) + kFitMarginAboveNoiseDb;
    };
    const auto top = crossingOf(kFitTopDb);
    std::optional<size_t> bottom;
    for (const double bottomDb : {kT30BottomDb, kT20BottomDb}) {
        bottom = crossingOf(bottomDb);
        if (bottom && clearOfNoise(*bottom)) {
            result.fitBottomDb = bottomDb;
            break;
        }
        bottom.reset();
    }
    if (!top || !bottom || *bottom <= *top + 1) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "the decay reaches only %.0f dB above the noise",
                      std::max(0.0, loudestDb - dbOf(noise)));
        return notMeasured(late || noise > 0.0 ? reason : "no decay");
    }

    LineFit fit;
    const double origin = static_cast<double>(*top) / sampleRate;
    for (size_t i = *top; i <= *bottom; ++i)
        fit.add(static_cast<double>(i) / sampleRate - origin, dbOf(integral[i - onset] / total));
    const auto line = fit.line(origin);
    if (!line || !(line->slope < 0.0))
        return notMeasured("no decay");
    result.measured = true;
    result.seconds = -60.0 / line->slope;
    result.label = result.fitBottomDb == kT30BottomDb ? "T30" : "T20";
    result.fitTopDb = kFitTopDb;
    result.fitStartSeconds = origin;
    result.fitEndSeconds = static_cast<double>(*bottom) / sampleRate;
    // The power of an exponential decay is its remaining energy over its time constant.
    const double levelOfIntegral = dbOf(total / (kDbPerNeper / -line->slope * sampleRate));
    result.fitStartDb = levelOfIntegral + line->at(result.fitStartSeconds);
    result.fitEndDb = levelOfIntegral + line->at(result.fitEndSeconds);
    return result;
}

} // namespace Tolvane::Cli
