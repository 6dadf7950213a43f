#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"

namespace Tolvane {

// The edit controller: publishes the exposed parameters to the host's generic editor and
// follows the processor's saved state. No editor view, no state of its own, no units.
class FxController : public Steinberg::Vst::EditController {
  public:
    ~FxController() override = default;

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // The base's own answers for these would let an exception or a NaN through.
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;

    // The base already answers as this controller must: setState and getState with
    // kNotImplemented (no state of its own), createView with null (no editor), openHelp and
    // openAboutBox with kResultFalse.
};

} // namespace Tolvane
