#include "processor.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "plugin_ids.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace Tolvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

DEF_CLASS_IID(IOfflineSettle)

FxProcessor::FxProcessor()
{
    setControllerClass(kControllerUID);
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
    try {
        if (!core.prepare(setup.sampleRate, setup.maxSamplesPerBlock))
            return kResultFalse;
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
        core.reset();
    return AudioEffect::setActive(state);
}

uint32 PLUGIN_API FxProcessor::getTailSamples()
{
    return static_cast<uint32>(3.0 * core.getSampleRate());
}

void FxProcessor::applyNormalized(int32 id, double normalized) noexcept
{
    const int32 index = exposedParamIndex(id);
    if (index < 0)
        return;
    normalizedValues.store(index, normalized);
    core.applyNormalized(id, normalized);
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
    if (used == 2) {
        core.processStereo(in.channelBuffers32[0], in.channelBuffers32[1], out.channelBuffers32[0],
                           out.channelBuffers32[1], n);
    } else {
        // The only allocation the audio path may make: a mono block longer than the host announced.
        core.growMonoScratch(n);
        core.processMono(in.channelBuffers32[0], out.channelBuffers32[0], n);
    }
    out.silenceFlags = 0;
    return kResultOk;
}

tresult PLUGIN_API FxProcessor::advanceWithoutAudio(int64 frames)
{
    if (frames < 0)
        return kInvalidArgument;
    core.advance(frames);
    return kResultOk;
}

} // namespace Tolvane
