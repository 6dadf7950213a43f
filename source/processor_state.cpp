// The processor's saved state: one (id, normalized value) pair per exposed parameter, in
// exposedParamIds() order, after the version and the count (layout in state_stream.h).

#include "processor.h"
#include "state_stream.h"

namespace Tolvane {

using namespace Steinberg;

tresult PLUGIN_API FxProcessor::getState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    IBStreamer streamer(state, kLittleEndian);
    const std::vector<int32_t>& ids = exposedParamIds();
    streamer.writeInt32(kStateVersion);
    streamer.writeInt32(static_cast<int32>(ids.size()));
    for (size_t index = 0; index < ids.size(); ++index) {
        const int32 id = ids[index];
        double value = 0.0;
        // An id never received is written as its catalogue default.
        if (!normalizedValues.load(static_cast<int32>(index), value)) {
            const FxParamSpec& param = paramSpecFor(id);
            value = param.plainToNormalized(param.defaultValue);
        }
        streamer.writeInt32(id);
        streamer.writeDouble(value);
    }
    return kResultOk;
}

tresult PLUGIN_API FxProcessor::setState(IBStream* state)
{
    // Any version is read like the current one; ids that are not exposed are skipped.
    return readStateStream(state, [this](int32 id, double value) { applyNormalized(id, value); });
}

} // namespace Tolvane
