#pragma once

// The factory preset table (presets/factory-presets.txt), read once for every edition: the
// CLI writes a .vstpreset of a preset from it, the LV2 description generator the bundle's
// presets.ttl. Plain C++: no plug-in SDK.

#include <string>
#include <vector>

namespace Tolvane::Cli {

// One "TITLE=TEXT" setting of a preset, as typed into a host's generic editor.
struct PresetSetting {
    std::string text;
    int line = 0; // in the table, for messages
};

// What a preset declares it must do, checked by the tests that measure every preset on real
// material ("expect: ..." lines). Without one, a preset keeps the input's loudness, adds no DC,
// notches nothing, swells no band, keeps its low end with the midrange and ends its tail by itself.
struct PresetExpectation {
    enum class Kind {
        kLoudness, // "loudness -1..+2 LU": the integrated loudness change lies in [low, high]
        kBand,     // "band 300-3400 Hz": energy outside [low, high] at least 20 dB down
        kWidth,    // "width": the output's left/right correlation below 0.7
        kEcho,     // "echo 375 ms": the first echo arrives after `low` milliseconds
        kTail,     // "tail 2..6 s": the automatic tail ends within [low, high] seconds
        kLowBoost, // "low boost +4 dB": 20-60 Hz may rise up to `high` dB over the midrange
    };
    Kind kind = Kind::kLoudness;
    double low = 0.0;
    double high = 0.0;
    int line = 0;
};

struct FactoryPreset {
    std::string name;                    // "Vocal - Slapback": the file name and the name hosts show
    std::string category;                // "Vocal": the start of the name
    std::string purpose;                 // one line on what it is for
    std::vector<std::string> chain;      // the effects in slot order; the other slots are Empty
    std::vector<PresetSetting> settings; // the chain first (FX Chain 1 to 13), then the rest
    std::vector<PresetExpectation> expectations;
    int line = 0;
};

// Reads and checks the table's form (names, categories, fields, a chain without repeats). The
// settings' titles and texts are checked by the plug-in when a preset is written. False, with
// "FILE:LINE: message", on the first fault.
bool readPresetTable(const std::string& path, std::vector<FactoryPreset>& presets, std::string& error);

} // namespace Tolvane::Cli
