#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Tolvane {

// Number of plain-value slots in the engine: one per parameter id from 0 to 291.
inline constexpr int32_t kNumParamSlots = 292;

// One plain parameter value. The audio thread reads it once per block while the
// host's main thread may store a restored state into it, so every access is one
// whole 64-bit atomic load or store (relaxed: a plain mov on x86-64).
class FxParamValue {
  public:
    FxParamValue() = default;
    FxParamValue(const FxParamValue&) = delete;
    FxParamValue& operator=(const FxParamValue&) = delete;

    operator double() const noexcept { return value.load(std::memory_order_relaxed); }
    FxParamValue& operator=(double v) noexcept
    {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }

  private:
    std::atomic<double> value{0.0};
};

static_assert(std::atomic<double>::is_always_lock_free);

// The engine's value array, indexed by parameter id.
using FxParamValues = std::array<FxParamValue, kNumParamSlots>;

} // namespace Tolvane
