#include "processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "plugin_ids.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#define TOLVANE_HAS_SSE 1
#endif

namespace Tolvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Flush denormal results to zero (FTZ) and treat denormal operands as zero (DAZ). The effects
// rely on it and carry no denormal guards; the mode stays on for the host's audio thread.
constexpr unsigned int kFlushDenormalsMask = 0x8040;

// The highest sample rate setupProcessing takes: 10 MHz, far above any audio interface.
constexpr double kMaxSampleRate = 10.0e6;
// The mono scratch is sized to the announced maximum block up to 2^20 samples (4 MiB, about
// 22 s at 48 kHz). A host announcing more (some announce 2^31 - 1) would otherwise have
// gigabytes zeroed here; a mono block that long, if one ever comes, grows the scratch then.
constexpr int32 kMaxPreparedMonoBlock = 1 << 20;

void flushDenormals() noexcept
{
#ifdef TOLVANE_HAS_SSE
    _mm_setcsr(_mm_getcsr() | kFlushDenormalsMask);
#endif
}

double outputGainFor(double plainDb) noexcept
{
    return std::pow(10.0, plainDb * 0.05);
}

void copyChannel(const float* in, float* out, int32 numSamples) noexcept
{
    if (in != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(numSamples));
}

} // namespace

FxProcessor::FxProcessor()
{
    setControllerClass(kControllerUID);
    // The engine starts at every catalogue default; the Output default becomes its gain target.
    engine.outputGainTarget = outputGainFor(paramSpecFor(kOutputParamId).defaultValue);
}

FUnknown* FxProcessor::createInstance(void* /*context*/)
{
    return static_cast<IAudioProcessor*>(new FxProcessor);
}

tresult PLUGIN_API FxProcessor::initialize(FUnknown* context)
{
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    addAudioInput(STR16("Stereo In"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
    return kResultOk;
}

tresult PLUGIN_API FxProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns != 1 || numOuts != numIns || !inputs || !outputs)
        return kResultFalse;
    if (inputs[0] != outputs[0])
        return kResultFalse;
    if (inputs[0] != SpeakerArr::kStereo && inputs[0] != SpeakerArr::kMono)
        return kResultFalse;
    AudioBus* input = getAudioInput(0);
    AudioBus* output = getAudioOutput(0);
    if (!input || !output) // not initialised: no buses to arrange
        return kResultFalse;
    input->setArrangement(inputs[0]);
    output->setArrangement(outputs[0]);
    return kResultOk;
}

tresult PLUGIN_API FxProcessor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API FxProcessor::setupProcessing(ProcessSetup& setup)
{
    // A rate that is no rate at all would size no buffers and divide by zero in the effects; one
    // far above any audio rate would size buffers beyond what a 32-bit sample count addresses.
    if (!(setup.sampleRate > 0.0 && setup.sampleRate <= kMaxSampleRate))
        return kResultFalse;
    try {
        engineReady = false;
        engine.prepare(setup.sampleRate);
        sampleRate = setup.sampleRate;
        const int32 announced = std::clamp<int32>(setup.maxSamplesPerBlock, 1, kMaxPreparedMonoBlock);
        monoScratch.assign(static_cast<size_t>(announced), 0.0f);
        engineReady = true;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception&) {
        return kResultFalse;
    }
    return AudioEffect::setupProcessing(setup);
}

tresult PLUGIN_API FxProcessor::setActive(TBool state)
{
    if (state)
        engine.reset();
    return AudioEffect::setActive(state);
}

uint32 PLUGIN_API FxProcessor::getTailSamples()
{
    return static_cast<uint32>(3.0 * sampleRate);
}

void FxProcessor::applyNormalized(int32 id, double normalized) noexcept
{
    const int32 index = exposedParamIndex(id);
    if (index < 0)
        return;
    normalizedValues.store(index, normalized);
    const double plain = paramSpecFor(id).normalizedToPlain(normalized);
    if (id == kOutputParamId)
        engine.outputGainTarget = outputGainFor(plain);
    else
        engine.values[id] = plain;
}

void FxProcessor::applyParameterChanges(IParameterChanges& changes) noexcept
{
    // Only the last point of a queue counts; its value holds for the whole block.
    for (int32 i = 0; i < changes.getParameterCount(); ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        if (exposedParamIndex(static_cast<int32>(id)) < 0)
            continue;
        int32 sampleOffset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, sampleOffset, value) != kResultOk)
            continue;
        applyNormalized(static_cast<int32>(id), value);
    }
}

tresult PLUGIN_API FxProcessor::process(ProcessData& data)
{
    flushDenormals();

    if (data.inputParameterChanges)
        applyParameterChanges(*data.inputParameterChanges);

    if (data.numInputs == 0 || data.numOutputs == 0 || data.numSamples <= 0)
        return kResultOk;
    // Only 32-bit blocks are agreed to; a block of doubles is left as the host gave it.
    if (data.symbolicSampleSize != kSample32 || !data.inputs || !data.outputs)
        return kResultOk;

    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 numChannels = std::min(in.numChannels, out.numChannels);
    if (numChannels <= 0 || !in.channelBuffers32 || !out.channelBuffers32)
        return kResultOk;
    const int32 used = numChannels >= 2 ? 2 : 1;
    for (int32 c = 0; c < used; ++c)
        if (!in.channelBuffers32[c] || !out.channelBuffers32[c])
            return kResultOk;

    const int32 n = data.numSamples;
    copyChannel(in.channelBuffers32[0], out.channelBuffers32[0], n);
    if (used == 2) {
        copyChannel(in.channelBuffers32[1], out.channelBuffers32[1], n);
        if (engineReady)
            engine.process(out.channelBuffers32[0], out.channelBuffers32[1], n);
    } else if (engineReady) {
        processMono(out.channelBuffers32[0], n);
    }
    out.silenceFlags = 0;
    return kResultOk;
}

void FxProcessor::processMono(float* channel, int32 numSamples) noexcept
{
    // The only allocation the audio path may make: a mono block longer than the host announced.
    if (monoScratch.size() < static_cast<size_t>(numSamples)) {
        try {
            monoScratch.resize(static_cast<size_t>(numSamples), 0.0f);
        } catch (const std::bad_alloc&) {
            // Keep the scratch as it is and run the block in pieces that fit.
        }
    }
    const int32 chunk = static_cast<int32>(std::min<size_t>(monoScratch.size(), static_cast<size_t>(numSamples)));
    float* scratch = monoScratch.data();
    for (int32 start = 0; start < numSamples; start += chunk) {
        const int32 count = std::min(chunk, numSamples - start);
        float* left = channel + start;
        std::memcpy(scratch, left, sizeof(float) * static_cast<size_t>(count));
        // The chain sees two identical channels; their results are folded back to one.
        engine.process(left, scratch, count);
        for (int32 i = 0; i < count; ++i)
            left[i] = 0.5f * (left[i] + scratch[i]);
    }
}

} // namespace Tolvane
