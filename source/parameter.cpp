#include "parameter.h"

#include "params/display_text.h"

namespace Tolvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Widens an ASCII text into a host field of `size` units; the last unit is always zero.
void widen(const char* text, TChar* field, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i)
        field[i] = static_cast<TChar>(static_cast<unsigned char>(text[i]));
    for (; i < size; ++i)
        field[i] = 0;
}

} // namespace

FxParameter::FxParameter(const FxParamSpec& row) : param(row)
{
    widen(param.title, info.title, 128);
    widen(param.shortTitle, info.shortTitle, 128);
    widen(param.units, info.units, 128);
    info.id = static_cast<ParamID>(param.id);
    info.stepCount = param.stepCount();
    info.defaultNormalizedValue = param.plainToNormalized(param.defaultValue);
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | (param.kind == ParamKind::kList ? ParameterInfo::kIsList : 0);
    valueNormalized = info.defaultNormalizedValue;
}

void FxParameter::toString(ParamValue valueNormalized, String128 string) const
{
    char text[kDisplayTextSize];
    param.formatValue(param.normalizedToPlain(valueNormalized), text, sizeof(text));
    widen(text, string, 128);
}

bool FxParameter::fromString(const TChar* string, ParamValue& valueNormalized) const
{
    if (!string)
        return false;
    // The low 8 bits of at most 63 units, up to the first zero.
    char text[kDisplayTextSize] = {};
    for (size_t i = 0; i + 1 < sizeof(text) && string[i] != 0; ++i)
        text[i] = static_cast<char>(string[i] & 0xFF);
    return parseValueText(param, text, valueNormalized);
}

} // namespace Tolvane
