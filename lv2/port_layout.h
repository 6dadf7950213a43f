#pragma once

// How the LV2 edition lays the catalogue out as ports: one table read by the TTL generator
// (which writes the bundle's description), the plug-in itself (which reads the ports) and the
// tests (which compare what lilv reads with the catalogue).
//
// Port indexes: first the control inputs, one per exposed row in exposedParamIds() order (the
// VST 3 controller's order); then the latency output (always 0); then the audio
// inputs, then the audio outputs (stereo: in_l, in_r, out_l, out_r; mono: in, out).

#include <cstdint>
#include <string>

#include "engine/catalogue.h"

namespace Tolvane::Lv2 {

// One plug-in of the bundle.
struct PluginVariant {
    const char* uri;
    const char* name;
    int32_t channels; // audio inputs, and as many outputs
};

inline constexpr PluginVariant kStereoPlugin{"urn:ostrell-studios:tolvane-fx", "Tolvane FX", 2};
inline constexpr PluginVariant kMonoPlugin{"urn:ostrell-studios:tolvane-fx-mono", "Tolvane FX (Mono)", 1};
inline constexpr PluginVariant kPluginVariants[] = {kStereoPlugin, kMonoPlugin};

// lv2core has no effect class for a chain of thirteen effects of every kind (its classes are
// Delay, Distortion, Dynamics, Filter, Modulator, Reverb ... and no lv2:EffectPlugin): the
// plug-ins are of the base class, which hosts list with every effect.
inline constexpr const char* kPluginClass = "http://lv2plug.in/ns/lv2core#Plugin";

inline constexpr const char* kBundleName = "tolvane-fx.lv2";
inline constexpr const char* kPluginTtlName = "tolvane-fx.ttl";
// The factory presets (pset:Preset), one per preset of the preset table, each applying to both
// plug-ins (their control ports are the same): <kPresetUriPrefix><portSymbolOf(name)>, for
// example urn:ostrell-studios:tolvane-fx:preset:vocal_slapback. Hosts save the URI of a preset
// in use, so a preset keeps its URI as long as it keeps its name.
inline constexpr const char* kPresetsTtlName = "presets.ttl";
inline constexpr const char* kPresetUriPrefix = "urn:ostrell-studios:tolvane-fx:preset:";

inline constexpr uint32_t kNumControlPorts = static_cast<uint32_t>(kNumExposedParams);
inline constexpr uint32_t kLatencyPort = kNumControlPorts;
inline constexpr uint32_t kFirstAudioPort = kLatencyPort + 1;

constexpr uint32_t audioInputPort(int32_t channel) noexcept
{
    return kFirstAudioPort + static_cast<uint32_t>(channel);
}
constexpr uint32_t audioOutputPort(const PluginVariant& variant, int32_t channel) noexcept
{
    return kFirstAudioPort + static_cast<uint32_t>(variant.channels + channel);
}
constexpr uint32_t portCount(const PluginVariant& variant) noexcept
{
    return kFirstAudioPort + static_cast<uint32_t>(2 * variant.channels);
}

// The unit a control port shows, and the factor from the row's plain value to the port's
// value: percent rows (plain 0 to 1) run from 0 to 100 on the port, second rows are ports in
// milliseconds, as the VST 3 edition displays them.
struct PortUnit {
    const char* catalogueUnits; // the row's units in the catalogue
    double scale;               // port value = plain value * scale
    const char* uri;            // a unit of the LV2 units vocabulary, or nullptr
    // A unit of our own where the vocabulary has none (uri nullptr, symbol set); no unit at
    // all when both are nullptr.
    const char* label;
    const char* symbol;
    const char* render;
};

// The unit of a row, or nullptr for units this table does not know (the generator refuses to
// describe such a row, so a new unit in the catalogue stops the build until it is added here).
const PortUnit* portUnitOf(const FxParamSpec& param) noexcept;

// The value a control port of this row holds for a plain value (range ends, default, presets).
double portValueOf(const FxParamSpec& param, double plain) noexcept;

// The normalized value of a port value, exactly as the VST 3 edition's parameter would hold
// it: out-of-range values clamp to the ends, NaN reads as the maximum (the catalogue's rules).
double normalizedFromPort(const FxParamSpec& param, float portValue) noexcept;

// The lv2:symbol of a row, derived from its title: lower case, each run of other characters
// than letters and digits one underscore, none at either end ("Heat Split Low/Mid" gives
// heat_split_low_mid). Hosts save sessions and presets by these symbols, so a released symbol
// must never change: a row whose title changes keeps its old symbol (tests/lv2 holds the
// released list and fails on any difference).
std::string portSymbolOf(const char* title);

} // namespace Tolvane::Lv2
