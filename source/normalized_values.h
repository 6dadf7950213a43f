#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/catalogue.h"

namespace Tolvane {

// The last normalized value received for each exposed id, exactly as received. One fixed
// slot per exposed id, in exposedParamIds() order, so the table never changes shape: the
// audio thread (parameter changes) and the main thread (setState, getState) read and write
// it at once without locks, and a reader never sees it half rebuilt. A slot counts only
// once a value has arrived for its id.
class NormalizedValueTable {
  public:
    // Remembers the value of the id at `index` in exposedParamIds().
    void store(int32_t index, double value) noexcept
    {
        Slot& slot = slots[static_cast<size_t>(index)];
        slot.value.store(value, std::memory_order_relaxed);
        slot.received.store(true, std::memory_order_release);
    }

    // True, with the value, once a value for the id at `index` has arrived.
    bool load(int32_t index, double& value) const noexcept
    {
        const Slot& slot = slots[static_cast<size_t>(index)];
        if (!slot.received.load(std::memory_order_acquire))
            return false;
        value = slot.value.load(std::memory_order_relaxed);
        return true;
    }

  private:
    struct Slot {
        std::atomic<double> value{0.0};
        std::atomic<bool> received{false};
    };
    std::array<Slot, kNumExposedParams> slots{};
};

} // namespace Tolvane
