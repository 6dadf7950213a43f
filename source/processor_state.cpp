// The processor's saved state: a little-endian stream of a version, a count and one
// (id, normalized value) pair per exposed parameter. No magic, no padding.

#include "base/source/fstreamer.h"
#include "processor.h"

namespace Tolvane {

using namespace Steinberg;

namespace {

constexpr int32 kStateVersion = 1;

} // namespace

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
            const FxParamSpec& spec = paramSpecFor(id);
            value = spec.plainToNormalized(spec.defaultValue);
        }
        streamer.writeInt32(id);
        streamer.writeDouble(value);
    }
    return kResultOk;
}

tresult PLUGIN_API FxProcessor::setState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    IBStreamer streamer(state, kLittleEndian);
    int32 version = 0;
    int32 count = 0;
    // Any version is read like the current one.
    if (!streamer.readInt32(version) || !streamer.readInt32(count))
        return kResultFalse;
    // Entries are applied as they are read: a stream that breaks off keeps the ones before.
    for (int32 k = 0; k < count; ++k) {
        int32 id = 0;
        double value = 0.0;
        if (!streamer.readInt32(id) || !streamer.readDouble(value))
            return kResultFalse;
        applyNormalized(id, value);
    }
    return kResultOk;
}

} // namespace Tolvane
