// FxController::setComponentState with any bytes: the answer the format calls for, every
// parameter clamped into [0, 1] (never NaN), the entries read before a break applied, and the
// display text of every resulting value typed back in successfully.

#include <cmath>
#include <map>

#include "controller.h"
#include "engine/catalogue.h"
#include "fuzz_support.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Tolvane;
using namespace Tolvane::Fuzz;

namespace {

tresult loadState(FxController& controller, const uint8_t* data, size_t size)
{
    MemoryStream stream(const_cast<uint8_t*>(data), static_cast<TSize>(size));
    return controller.setComponentState(&stream);
}

struct Fixture {
    FxController* controller = new FxController;
    std::vector<uint8_t> defaults;

    Fixture()
    {
        FUZZ_CHECK(controller->initialize(nullptr) == kResultOk);
        FUZZ_CHECK(controller->getParameterCount() == kNumExposedParams);
        // Version 1, no entries: every parameter is set back to its default below.
        defaults = {1, 0, 0, 0, 0, 0, 0, 0};
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

double clampedNormalized(double value)
{
    return value >= 0.0 ? (value > 1.0 ? 1.0 : value) : 0.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FxController& controller = *fixture().controller;
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        controller.setParamNormalized(static_cast<ParamID>(id), param.plainToNormalized(param.defaultValue));
    }

    const ParsedState parsed = parseState(data, size);
    const tresult result = loadState(controller, data, size);
    FUZZ_CHECK(result == (parsed.complete ? kResultOk : kResultFalse));

    std::map<int32_t, double> expected;
    for (const StateEntry& entry : parsed.entries)
        if (exposedParamIndex(entry.id) >= 0)
            expected[entry.id] = clampedNormalized(entry.value);

    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        const auto found = expected.find(id);
        const double want = found != expected.end() ? found->second : param.plainToNormalized(param.defaultValue);
        const double value = controller.getParamNormalized(static_cast<ParamID>(id));
        FUZZ_CHECK(value >= 0.0 && value <= 1.0);
        FUZZ_CHECK(value == want);

        // What the host shows for the value is text the same parameter takes back.
        String128 text = {};
        FUZZ_CHECK(controller.getParamStringByValue(static_cast<ParamID>(id), value, text) == kResultTrue);
        FUZZ_CHECK(text[127] == 0);
        ParamValue typed = -1.0;
        FUZZ_CHECK(controller.getParamValueByString(static_cast<ParamID>(id), text, typed) == kResultTrue);
        FUZZ_CHECK(typed >= 0.0 && typed <= 1.0);
        if (param.kind == ParamKind::kList)
            FUZZ_CHECK(param.normalizedToPlain(typed) == param.normalizedToPlain(value));
    }
    return 0;
}
