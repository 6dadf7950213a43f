#pragma once

#include "pluginterfaces/base/funknown.h"

namespace Tolvane {

inline const Steinberg::FUID kProcessorUID(0x4B044F20, 0x018548A6, 0x9C0CA9AA, 0xEA00D99F);
inline const Steinberg::FUID kControllerUID(0x47624F71, 0xD0494163, 0x874E7946, 0x6E2B5386);

inline constexpr const char* kVendorName = "Ostrell Studios";
inline constexpr const char* kVendorUrl = "https://www.ostrell-studios.example";
inline constexpr const char* kProcessorName = "Tolvane FX";
inline constexpr const char* kControllerName = "Tolvane FX Controller";
inline constexpr const char* kPluginVersion = "1.0";
// The SDK version the classes announce.
inline constexpr const char* kSdkVersionString = "VST 3.8.1";

} // namespace Tolvane
