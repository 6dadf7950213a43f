// Loading a .vstpreset file in the command-line host (Session::loadPreset through the built
// module, as `tolvane render --preset` does) with any bytes: a refused file gets a message and
// leaves the plug-in exactly as it was; an accepted one leaves a state that saves and parses.

#include <cmath>

#include "engine/catalogue.h"
#include "fuzz_files.h"
#include "session.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Tolvane;
using namespace Tolvane::Fuzz;

namespace {

struct Fixture {
    Cli::Session session;
    std::vector<uint8_t> defaults;

    Fixture()
    {
        std::string error;
        if (!session.open(TOLVANE_BUNDLE_PATH, error)) {
            std::fprintf(stderr, "cannot open %s: %s\n", TOLVANE_BUNDLE_PATH, error.c_str());
            std::abort();
        }
        FUZZ_CHECK(session.plugin().getState(defaults));
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

} // namespace

// The module is loaded before fuzzing starts, so its coverage counters are registered with the
// fuzzer from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    Host::Plugin& plugin = f.session.plugin();
    FUZZ_CHECK(plugin.setState(f.defaults));

    std::string error;
    const bool loaded = f.session.loadPreset(writeInputFile(data, size, "input.vstpreset"), error);

    std::vector<uint8_t> state;
    FUZZ_CHECK(plugin.getState(state));
    const ParsedState parsed = parseState(state.data(), state.size());
    FUZZ_CHECK(parsed.complete && state.size() == 992 && parsed.count == kNumExposedParams);
    if (!loaded) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(state == f.defaults);
    }
    IEditController* controller = plugin.getController();
    FUZZ_CHECK(controller != nullptr);
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        FUZZ_CHECK(controller->getParameterInfo(i, info) == kResultOk);
        const double value = controller->getParamNormalized(info.id);
        FUZZ_CHECK(value >= 0.0 && value <= 1.0);
    }
    return 0;
}
