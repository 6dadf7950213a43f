#include "engine/fx_shell_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/simd_isa.h"
#include "engine/catalogue.h"

namespace Tolvane {

namespace {

double outputGainFor(double plainDb) noexcept
{
    return std::pow(10.0, plainDb * 0.05);
}

void copyChannel(const float* in, float* out, int32_t numSamples) noexcept
{
    if (in != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(numSamples));
}

} // namespace

void flushDenormals() noexcept
{
    Simd::flushDenormals();
}

FxShellCore::FxShellCore()
{
    engine.outputGainTarget = outputGainFor(paramSpecFor(kOutputParamId).defaultValue);
}

bool FxShellCore::prepare(double newSampleRate, int32_t maxBlockSize)
{
    // A rate that is no rate at all would size no buffers and divide by zero in the effects; one
    // far above any audio rate would size buffers beyond what a 32-bit sample count addresses.
    if (!(newSampleRate > 0.0 && newSampleRate <= kMaxSampleRate))
        return false;
    prepared = false;
    const int32_t announced = std::clamp<int32_t>(maxBlockSize, 1, kMaxPreparedMonoBlock);
    engine.prepare(newSampleRate, announced);
    sampleRate = newSampleRate;
    monoScratch.assign(static_cast<size_t>(announced), 0.0f);
    prepared = true;
    return true;
}

void FxShellCore::applyNormalized(int32_t id, double normalized) noexcept
{
    const double plain = paramSpecFor(id).normalizedToPlain(normalized);
    if (id == kOutputParamId)
        engine.outputGainTarget = outputGainFor(plain);
    else
        engine.values[id] = plain;
}

void FxShellCore::processStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int32_t numSamples) noexcept
{
    copyChannel(inLeft, outLeft, numSamples);
    copyChannel(inRight, outRight, numSamples);
    if (prepared)
        engine.process(outLeft, outRight, numSamples);
}

void FxShellCore::growMonoScratch(int32_t numSamples) noexcept
{
    if (!prepared || monoScratch.size() >= static_cast<size_t>(numSamples))
        return;
    try {
        monoScratch.resize(static_cast<size_t>(numSamples), 0.0f);
    } catch (const std::bad_alloc&) {
        // Keep the scratch as it is: the block runs in pieces that fit.
    }
}

void FxShellCore::processMono(const float* in, float* out, int32_t numSamples) noexcept
{
    copyChannel(in, out, numSamples);
    if (!prepared)
        return;
    // Prepared means at least one sample of scratch.
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(monoScratch.size(), static_cast<size_t>(numSamples)));
    float* scratch = monoScratch.data();
    for (int32_t start = 0; start < numSamples; start += chunk) {
        const int32_t count = std::min(chunk, numSamples - start);
        float* left = out + start;
        std::memcpy(scratch, left, sizeof(float) * static_cast<size_t>(count));
        // The chain sees two identical channels; their results are folded back to one.
        engine.process(left, scratch, count);
        for (int32_t i = 0; i < count; ++i)
            left[i] = 0.5f * (left[i] + scratch[i]);
    }
}

} // namespace Tolvane
