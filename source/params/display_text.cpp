#include <cstdio>
#include <cstring>

#include "params/catalogue.h"

namespace Tolvane {

void FxParamSpec::formatValue(double plain, char* buffer, size_t bufferSize) const noexcept
{
    if (bufferSize == 0)
        return;
    switch (kind) {
    case ParamKind::kInteger:
        std::snprintf(buffer, bufferSize, minValue < 0.0 && plain > 0.0 ? "+%d" : "%d", static_cast<int32_t>(plain));
        return;
    case ParamKind::kList: {
        double index = plain - minValue;
        int32_t i = !(index >= 0.0) ? 0 : index >= valueCount ? valueCount - 1 : static_cast<int32_t>(index);
        if (i < 0)
            i = 0;
        std::snprintf(buffer, bufferSize, "%s", valueNames && valueCount > 0 ? valueNames[i] : "");
        return;
    }
    case ParamKind::kPercent: std::snprintf(buffer, bufferSize, "%.0f%%", plain * 100.0); return;
    case ParamKind::kBipolarPercent: std::snprintf(buffer, bufferSize, "%+.0f%%", plain * 100.0); return;
    default: break;
    }

    const auto is = [this](const char* u) { return std::strcmp(units, u) == 0; };
    if (is("Hz")) {
        if (plain >= 1000.0)
            std::snprintf(buffer, bufferSize, "%.2f kHz", plain * 0.001);
        else if (plain >= 10.0)
            std::snprintf(buffer, bufferSize, "%.0f Hz", plain);
        else
            std::snprintf(buffer, bufferSize, "%.2f Hz", plain);
    } else if (is("s")) {
        if (plain >= 1.0)
            std::snprintf(buffer, bufferSize, "%.2f s", plain);
        else
            std::snprintf(buffer, bufferSize, "%.0f ms", plain * 1000.0);
    } else if (is("dB")) {
        std::snprintf(buffer, bufferSize, "%.1f dB", plain);
    } else if (is(":1")) {
        std::snprintf(buffer, bufferSize, "%.1f:1", plain);
    } else if (is("Q")) {
        std::snprintf(buffer, bufferSize, "Q %.2f", plain);
    } else if (is("x")) {
        std::snprintf(buffer, bufferSize, "%.1fx", plain);
    } else if (is("ct")) {
        std::snprintf(buffer, bufferSize, "%+.0f ct", plain);
    } else {
        std::snprintf(buffer, bufferSize, "%.2f", plain);
    }
}

} // namespace Tolvane
