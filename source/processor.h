#pragma once

#include "audioeffect.h"
#include "engine/fx_shell_core.h"
#include "normalized_values.h"
#include "offline_settle.h"

namespace Tolvane {

// The audio processor component: two buses, the host's parameter changes and blocks, the
// saved state, all around one FxEngine (held by the FxShellCore the LV2 edition shares).
class FxProcessor : public Steinberg::Vst::AudioEffect, public IOfflineSettle {
  public:
    FxProcessor();

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    //---IOfflineSettle
    Steinberg::tresult PLUGIN_API advanceWithoutAudio(Steinberg::int64 frames) SMTG_OVERRIDE;

    OBJ_METHODS(FxProcessor, AudioEffect)
    DEFINE_INTERFACES
    DEF_INTERFACE(IOfflineSettle)
    END_DEFINE_INTERFACES(AudioEffect)
    REFCOUNT_METHODS(AudioEffect)

    // For tests and tools that link the processor directly.
    const FxEngine& getEngine() const { return core.getEngine(); }

  private:
    // Remembers a normalized value for an exposed id and hands its plain value to the engine;
    // ids that are not exposed are ignored. The one path for parameter changes and loaded state.
    void applyNormalized(Steinberg::int32 id, double normalized) noexcept;
    void applyParameterChanges(Steinberg::Vst::IParameterChanges& changes) noexcept;

    // Unprepared until a setupProcessing has sized the effect buffers: a host that sends
    // blocks before it hears them back dry instead of reading buffers that do not exist yet.
    FxShellCore core;
    NormalizedValueTable normalizedValues;
};

} // namespace Tolvane
