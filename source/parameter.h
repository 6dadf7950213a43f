#pragma once

#include "engine/catalogue.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace Tolvane {

// One host-visible parameter: a copy of its catalogue row, whose kind and units decide its
// texts. toPlain/toNormalized stay the base's identity: plain values never reach the host.
class FxParameter : public Steinberg::Vst::Parameter {
  public:
    explicit FxParameter(const FxParamSpec& param);
    ~FxParameter() override = default;

    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;

    const FxParamSpec& getSpec() const { return param; }

  private:
    const FxParamSpec param;
};

} // namespace Tolvane
