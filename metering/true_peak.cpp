#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/simd.h"

namespace Tolvane::Metering {

namespace {

constexpr int32_t kFilterTaps = 49;
// Coefficients this small are left out, as the sinc's zero crossings are.
constexpr double kNegligible = 1e-6;

using Simd::Float4;

// Two frames of a pair at a time (four lanes: left, right, left, right), every phase from the
// same loads: the frames t before them weighed by each phase's tap t.
template <int32_t Phases>
float peakOfPhases(const std::array<std::array<float, TruePeakInterpolator::kMaxTaps>, 3>& coefficients, int32_t taps,
                   const float* pair, int32_t count) noexcept
{
    Float4 peak(0.0f);
    int32_t n = 0;
    for (; n + 4 <= count; n += 4) {
        std::array<Float4, Phases> sums;
        sums.fill(Float4(0.0f));
        for (int32_t t = 0; t < taps; ++t) {
            const Float4 past = Float4::load_unaligned(pair + n - 2 * t);
            for (int32_t p = 0; p < Phases; ++p)
                sums[p] = sums[p] + Float4(coefficients[p][t]) * past;
        }
        for (int32_t p = 0; p < Phases; ++p)
            peak = xsimd::max(peak, Simd::abs(sums[p]));
    }
    alignas(16) float lanes[4];
    peak.store_aligned(lanes);
    float highest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; n < count; ++n)
        for (int32_t p = 0; p < Phases; ++p) {
            float sum = 0.0f;
            for (int32_t t = 0; t < taps; ++t)
                sum += coefficients[p][t] * pair[n - 2 * t];
            highest = std::max(highest, std::abs(sum));
        }
    return highest;
}

float largestMagnitude(const float* x, int32_t count) noexcept
{
    Float4 largest(0.0f);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        largest = xsimd::max(largest, Simd::abs(Float4::load_unaligned(x + i)));
    alignas(16) float lanes[4];
    largest.store_aligned(lanes);
    float highest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < count; ++i)
        highest = std::max(highest, std::abs(x[i]));
    return highest;
}

} // namespace

TruePeakInterpolator::TruePeakInterpolator(double sampleRate) noexcept
{
    constexpr double kFourTimesBelow = 96000.0;
    constexpr double kTwiceBelow = 192000.0;
    const int32_t factor = sampleRate < kFourTimesBelow ? 4 : sampleRate < kTwiceBelow ? 2 : 1;
    phases = factor - 1;
    int32_t longest = 0;
    for (int32_t j = 0; j < kFilterTaps; ++j) {
        const double m = j - (kFilterTaps - 1) / 2.0;
        const double x = m * std::numbers::pi / factor;
        double c = std::abs(m) > kNegligible ? std::sin(x) / x : 1.0;
        c *= 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (kFilterTaps - 1))); // Hann window
        const int32_t phase = j % factor;
        if (phase == 0 || std::abs(c) <= kNegligible)
            continue; // phase 0 is the sample itself
        coefficients[static_cast<size_t>(phase - 1)][static_cast<size_t>(j / factor)] = static_cast<float>(c);
        longest = std::max(longest, j / factor + 1);
    }
    taps = std::max(longest, 1);
    constexpr float kRoundingRoom = 1.001f;
    for (int32_t p = 0; p < phases; ++p) {
        float sum = 0.0f;
        for (float c : coefficients[static_cast<size_t>(p)])
            sum += std::abs(c);
        gainBound = std::max(gainBound, sum * kRoundingRoom);
    }
}

float TruePeakInterpolator::peakBetween(const float* pair, int32_t frames, float atLeast) const noexcept
{
    if (phases == 0)
        return atLeast;
    // Most of a programme is quieter than its loudest moment: stretches whose samples (and
    // the past samples their points read) cannot reach the peak so far are not interpolated.
    constexpr int32_t kStretch = 128; // samples: 64 frames of the pair
    const int32_t reach = 2 * (taps - 1);
    const int32_t count = 2 * frames;
    float peak = atLeast;
    for (int32_t start = 0; start < count; start += kStretch) {
        const int32_t n = std::min(kStretch, count - start);
        if (largestMagnitude(pair + start - reach, n + reach) * gainBound <= peak)
            continue;
        const float between = phases == 3 ? peakOfPhases<3>(coefficients, taps, pair + start, n)
                                          : peakOfPhases<1>(coefficients, taps, pair + start, n);
        peak = std::max(peak, between);
    }
    return peak;
}

} // namespace Tolvane::Metering
