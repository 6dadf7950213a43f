#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx_engine.h"

namespace Tolvane {

// Flushes denormal results to zero and treats denormal operands as zero on the calling thread
// (FTZ and DAZ on x86-64, FZ on aarch64). The effects rely on it and carry no denormal guards:
// every plug-in format's audio callback calls it first, and the mode stays on for the host's
// audio thread.
void flushDenormals() noexcept;

// What every plug-in format's shell does around one FxEngine, written once so that the VST 3
// and the LV2 editions sound the same bit for bit: a normalized value becomes the engine's
// plain value (or the Output gain target), setup sizes the buffers, and a block is copied from
// input to output and run through the chain there, in stereo or as a mono fold.
class FxShellCore {
  public:
    // The highest sample rate prepare takes: 10 MHz, far above any audio interface.
    static constexpr double kMaxSampleRate = 10.0e6;
    // The mono scratch is sized to the announced maximum block up to 2^20 samples (4 MiB, about
    // 22 s at 48 kHz). A host announcing more (some announce 2^31 - 1) would otherwise have
    // gigabytes zeroed here; a longer mono block runs in pieces or grows the scratch then.
    static constexpr int32_t kMaxPreparedMonoBlock = 1 << 20;

    // The engine at every catalogue default; the Output default becomes its gain target.
    FxShellCore();

    // Adopts a sample rate and the longest block the host announced, and rebuilds every
    // buffer. A rate that is no audio rate (not above 0, above kMaxSampleRate, NaN) is refused
    // with false and nothing changed. May throw std::bad_alloc, leaving the core unprepared.
    bool prepare(double sampleRate, int32_t maxBlockSize);
    // Clears the audio history of every effect.
    void reset() noexcept { engine.reset(); }
    // False until a prepare has sized the effect buffers: blocks before that pass through dry.
    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Hands the plain value of a normalized value (mapped and clamped by the catalogue) of an
    // exposed id to the engine: the Output row sets the gain target, any other its value slot.
    void applyNormalized(int32_t id, double normalized) noexcept;
    // Brings the Output gain and the Delay's time to rest at the values applied so far, as if
    // the chain had run long at them (FxEngine::settleGlides). The LV2 edition calls it at its
    // first run after activation; the VST 3 edition never does, so its audio glides from
    // wherever the engine stands, as it always has.
    void settleGlides() noexcept { engine.settleGlides(); }
    // Moves what a reset keeps as `frames` frames at the values applied so far would
    // (FxEngine::advance): a host's offline settling without running audio.
    void advance(int64_t frames) noexcept { engine.advance(frames); }

    // Copies the input to the output (each output may be its input) and runs the chain over
    // the output in place; once prepared.
    void processStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int32_t numSamples) noexcept;
    // The same for one channel: the chain hears it on both sides, and the two results are
    // averaged back to one. A block longer than the scratch runs in pieces of its length.
    void processMono(const float* in, float* out, int32_t numSamples) noexcept;
    // Grows the mono scratch, once prepared, to hold numSamples; on failure it stays as it is.
    // The one allocation a VST 3 process may make; the LV2 run never calls it.
    void growMonoScratch(int32_t numSamples) noexcept;

    const FxEngine& getEngine() const noexcept { return engine; }

  private:
    FxEngine engine;
    std::vector<float> monoScratch;
    double sampleRate = 44100.0;
    bool prepared = false;
};

} // namespace Tolvane
