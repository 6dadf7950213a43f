// Typed-in text for every parameter, as any 16-bit text a host may send: FxParameter::fromString
// and parseValueText agree, a refused text leaves the value untouched, an accepted one is a
// normalized value in [0, 1], list rows take exactly their value names, and the display text of
// the result is taken back. The input also drives formatValue with any double and any buffer
// size, which must stay inside its buffer and terminate it.

#include <cmath>
#include <memory>

#include "engine/catalogue.h"
#include "fuzz_support.h"
#include "parameter.h"
#include "params/display_text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Tolvane;
using namespace Tolvane::Fuzz;

namespace {

const std::vector<std::unique_ptr<FxParameter>>& parameters()
{
    static const auto* list = [] {
        auto* made = new std::vector<std::unique_ptr<FxParameter>>;
        for (int32_t id : exposedParamIds())
            made->push_back(std::make_unique<FxParameter>(paramSpecFor(id)));
        return made;
    }();
    return *list;
}

constexpr double kUntouched = -12345.0;

void checkFormat(const FxParamSpec& param, double plain, size_t bufferSize)
{
    constexpr char kCanary = '\x5a';
    char buffer[kDisplayTextSize + 8];
    std::memset(buffer, kCanary, sizeof(buffer));
    param.formatValue(plain, buffer, bufferSize);
    FUZZ_CHECK(std::memchr(buffer, '\0', bufferSize) != nullptr);
    for (size_t i = bufferSize; i < sizeof(buffer); ++i)
        FUZZ_CHECK(buffer[i] == kCanary);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto& list = parameters();
    const FxParameter& parameter = *list[data[0] % list.size()];
    const FxParamSpec& param = parameter.getSpec();
    ++data;
    --size;

    // The host's text: 16-bit units, zero-terminated, in a buffer exactly as long as needed.
    const size_t units = size / 2;
    std::unique_ptr<TChar[]> text(new TChar[units + 1]);
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<TChar>(data[2 * i] | (data[2 * i + 1] << 8));
    text[units] = 0;

    ParamValue fromText = kUntouched;
    const bool accepted = parameter.fromString(text.get(), fromText);

    // The same text narrowed as the host side does: low 8 bits, up to the first zero, 63 at most.
    char narrow[kDisplayTextSize] = {};
    for (size_t i = 0; i + 1 < sizeof(narrow) && text[i] != 0; ++i)
        narrow[i] = static_cast<char>(text[i] & 0xFF);
    double parsed = kUntouched;
    FUZZ_CHECK(parseValueText(param, narrow, parsed) == accepted);
    FUZZ_CHECK(sameBits(parsed, fromText));

    if (!accepted) {
        FUZZ_CHECK(fromText == kUntouched);
    } else {
        FUZZ_CHECK(fromText >= 0.0 && fromText <= 1.0);
        if (param.kind == ParamKind::kList) {
            bool isName = false;
            for (int32_t i = 0; i < param.valueCount; ++i)
                isName = isName || std::strcmp(narrow, param.valueNames[i]) == 0;
            FUZZ_CHECK(isName);
        }
        String128 shown = {};
        parameter.toString(fromText, shown);
        FUZZ_CHECK(shown[127] == 0);
        ParamValue again = kUntouched;
        FUZZ_CHECK(parameter.fromString(shown, again));
        FUZZ_CHECK(again >= 0.0 && again <= 1.0);
        if (param.kind == ParamKind::kList)
            FUZZ_CHECK(again == fromText);
    }

    // Any double, any buffer size from 1 to 64, on this row.
    if (size >= 9) {
        double plain = 0.0;
        std::memcpy(&plain, data, sizeof(plain));
        checkFormat(param, plain, 1 + data[8] % kDisplayTextSize);
    }
    return 0;
}
