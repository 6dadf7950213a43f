#pragma once

// The processor's saved state, read by the processor itself (setState) and by the controller
// (setComponentState): a little-endian int32 version, an int32 count, then count pairs of an
// int32 id and a float64 normalized value. No magic, no padding.

#include "base/source/fstreamer.h"

namespace Tolvane {

inline constexpr Steinberg::int32 kStateVersion = 1;

// Hands every (id, value) pair to `apply` as it is read, so a stream that breaks off keeps
// the pairs before the break. kResultFalse for a null stream, a missing header or a cut pair;
// kResultOk otherwise (a count of 0 or less reads nothing more). The version is not examined.
template <typename Apply> Steinberg::tresult readStateStream(Steinberg::IBStream* state, Apply&& apply)
{
    if (!state)
        return Steinberg::kResultFalse;
    Steinberg::IBStreamer streamer(state, kLittleEndian);
    Steinberg::int32 version = 0;
    Steinberg::int32 count = 0;
    if (!streamer.readInt32(version) || !streamer.readInt32(count))
        return Steinberg::kResultFalse;
    for (Steinberg::int32 k = 0; k < count; ++k) {
        Steinberg::int32 id = 0;
        double value = 0.0;
        if (!streamer.readInt32(id) || !streamer.readDouble(value))
            return Steinberg::kResultFalse;
        apply(id, value);
    }
    return Steinberg::kResultOk;
}

} // namespace Tolvane
