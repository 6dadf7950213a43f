// The LV2 shell: two plug-ins (stereo and mono) over one FxShellCore each, described by the
// TTL that generate_ttl writes from the same catalogue. The shared object exports only
// lv2_descriptor.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "engine/fx_shell_core.h"
#include "port_layout.h"

namespace Tolvane::Lv2 {

namespace {

// The mono scratch when the host announces no block length: a longer block runs in pieces of
// this length (the LV2 run never allocates).
constexpr int32_t kUnannouncedBlockLength = 8192;
// The longest piece handed to the engine at once; a 32-bit host count may exceed its int32_t.
constexpr uint32_t kMaxPiece = 1u << 30;

// The longest block the host announces in its options (buf-size), 0 when it says nothing.
int32_t announcedBlockLength(const LV2_Feature* const* features) noexcept
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    if (!map || !map->map || !options)
        return 0;
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    int32_t maxLength = 0, nominalLength = 0;
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->type != intType || o->size != sizeof(int32_t) || !o->value)
            continue;
        int32_t value = 0;
        std::memcpy(&value, o->value, sizeof(value));
        if (o->key == maxKey)
            maxLength = value;
        else if (o->key == nominalKey)
            nominalLength = value;
    }
    return maxLength > 0 ? maxLength : nominalLength;
}

class Instance {
  public:
    Instance(const PluginVariant& variant, double sampleRate, int32_t maxBlock)
        : variant(variant), sampleRate(sampleRate), maxBlock(maxBlock)
    {
        const std::vector<int32_t>& ids = exposedParamIds();
        for (uint32_t i = 0; i < kNumControlPorts; ++i)
            specs[i] = &paramSpecFor(ids[i]);
    }

    void connect(uint32_t port, void* data) noexcept
    {
        if (port < kNumControlPorts)
            controls[port] = static_cast<const float*>(data);
        else if (port == kLatencyPort)
            latency = static_cast<float*>(data);
        else if (port < audioOutputPort(variant, 0))
            inputs[port - audioInputPort(0)] = static_cast<const float*>(data);
        else if (port < portCount(variant))
            outputs[port - audioOutputPort(variant, 0)] = static_cast<float*>(data);
    }

    // As setupProcessing and setActive(true) do. A failed allocation leaves the instance
    // unprepared: it then passes its input through dry.
    void activate() noexcept
    {
        startPending = true;
        try {
            core.prepare(sampleRate, maxBlock);
        } catch (const std::exception&) {
            return;
        }
        core.reset();
    }

    void run(uint32_t numSamples) noexcept
    {
        flushDenormals();
        applyControls();
        // The port values a host has set by the first run after activation are where the Output
        // gain and the Delay's time start, as a VST 3 host's settled plug-in starts (tolvane
        // render settles it first): an offline host sets its ports once and runs, and hears no
        // glide from the defaults. Later changes glide. Bringing the glides to rest takes up
        // to about 100 000 multiply-adds, once.
        if (startPending) {
            core.settleGlides();
            startPending = false;
        }
        if (latency)
            *latency = 0.0f;
        for (int32_t c = 0; c < variant.channels; ++c)
            if (!inputs[c] || !outputs[c])
                return;
        for (uint64_t start = 0; start < numSamples; start += kMaxPiece) {
            const auto n = static_cast<int32_t>(std::min<uint64_t>(numSamples - start, kMaxPiece));
            if (variant.channels == 2)
                core.processStereo(inputs[0] + start, inputs[1] + start, outputs[0] + start, outputs[1] + start, n);
            else
                core.processMono(inputs[0] + start, outputs[0] + start, n);
        }
    }

  private:
    // Each connected control port read once; a value that differs from the last one applied
    // (bit for bit, so NaN too) reaches the engine as the VST 3 edition's parameter change would.
    void applyControls() noexcept
    {
        for (uint32_t i = 0; i < kNumControlPorts; ++i) {
            if (!controls[i])
                continue;
            const float value = *controls[i];
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            if (applied[i] && bits == appliedBits[i])
                continue;
            applied[i] = true;
            appliedBits[i] = bits;
            core.applyNormalized(specs[i]->id, normalizedFromPort(*specs[i], value));
        }
    }

    const PluginVariant& variant;
    const double sampleRate;
    const int32_t maxBlock;
    FxShellCore core;
    std::array<const FxParamSpec*, kNumControlPorts> specs{};
    std::array<const float*, kNumControlPorts> controls{};
    std::array<uint32_t, kNumControlPorts> appliedBits{};
    std::array<bool, kNumControlPorts> applied{};
    // Activated, and not yet run since.
    bool startPending = false;
    float* latency = nullptr;
    std::array<const float*, 2> inputs{};
    std::array<float*, 2> outputs{};
};

template <const PluginVariant& variant>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    if (!(sampleRate > 0.0 && sampleRate <= FxShellCore::kMaxSampleRate))
        return nullptr;
    const int32_t announced = announcedBlockLength(features);
    try {
        // Build exposedParamIds() here, off the audio thread, if nothing has yet.
        exposedParamIds();
        return new Instance(variant, sampleRate, announced > 0 ? announced : kUnannouncedBlockLength);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    static_cast<Instance*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance)
{
    static_cast<Instance*>(instance)->activate();
}

void run(LV2_Handle instance, uint32_t numSamples)
{
    static_cast<Instance*>(instance)->run(numSamples);
}

void deactivate(LV2_Handle)
{
}

void cleanup(LV2_Handle instance)
{
    delete static_cast<Instance*>(instance);
}

const void* extensionData(const char*)
{
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {kStereoPlugin.uri, instantiate<kStereoPlugin>, connectPort, activate, run, deactivate, cleanup, extensionData},
    {kMonoPlugin.uri, instantiate<kMonoPlugin>, connectPort, activate, run, deactivate, cleanup, extensionData},
};

} // namespace

} // namespace Tolvane::Lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    constexpr uint32_t count = sizeof(Tolvane::Lv2::kDescriptors) / sizeof(Tolvane::Lv2::kDescriptors[0]);
    return index < count ? &Tolvane::Lv2::kDescriptors[index] : nullptr;
}
