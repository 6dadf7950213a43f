#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Tolvane {

// Linear-interpolated read from a ring of `length` single-precision samples, `delaySamples`
// behind `writeIndex`. A delay of 0 returns line[writeIndex] as it is at the moment of the
// read; delays longer than the ring wrap around it.
inline float readFractional(const float* line, int32_t length, int32_t writeIndex, double delaySamples) noexcept
{
    double pos = static_cast<double>(writeIndex) - delaySamples;
    if (pos < 0.0) {
        pos += length;
        // Same as adding the length until the position is no longer negative, without a
        // loop whose count grows with the delay.
        if (pos < 0.0)
            pos += std::ceil(-pos / length) * length;
    }
    if (!(pos >= 0.0 && pos < 2147483647.0))
        pos = 0.0; // a non-finite delay never indexes outside the ring
    // pos is in [0, 2^31) here, where truncation is the floor; only a negative delay (a
    // position past the write index) needs the modulo.
    int32_t i = static_cast<int32_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(i));
    if (i >= length)
        i %= length;
    const int32_t next = i + 1 == length ? 0 : i + 1;
    const float a = line[i];
    const float b = line[next];
    return a + frac * (b - a);
}

// The left and right lines of the line-based effects: each `seconds` at the rate plus `spare`
// samples, silent. The only allocation those effects make.
inline void sizeLines(std::vector<float> (&lines)[2], double sampleRate, double seconds, int32_t spare)
{
    const auto length = static_cast<size_t>(static_cast<int32_t>(sampleRate * seconds) + spare);
    for (std::vector<float>& line : lines)
        line.assign(length, 0.0f);
}

inline void silenceLines(std::vector<float> (&lines)[2]) noexcept
{
    for (std::vector<float>& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
}

} // namespace Tolvane
