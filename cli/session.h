#pragma once

// A plug-in opened for the command line: module located and loaded, instance created, its
// parameters found by title and set from the texts a user types, presets loaded and saved.

#include <memory>
#include <string>
#include <vector>

#include "module.h"
#include "plugin.h"

namespace Tolvane::Cli {

struct ParameterSetting {
    Steinberg::Vst::ParamID id = 0;
    double normalized = 0.0;
    std::string title; // for messages
    std::string typed; // the assignment as typed ("Delay Time=250 ms")
    // What the renderer changed in the text before the plug-in read it ("'−' (U+2212) passed
    // as '-'", "'reverb' passed as 'Reverb'").
    std::vector<std::string> notes;
    // What the plug-in did not read as typed: a unit it ignored, a value clamped to the range.
    std::vector<std::string> warnings;
};

struct ParameterDescription {
    int32_t index = 0;
    Steinberg::Vst::ParameterInfo info{};
    std::string title;
    std::string shortTitle;
    std::string units;
};

class Session {
  public:
    // Loads the module at `pluginPath` (or finds the default one when empty).
    bool open(const std::string& pluginPath, std::string& error);
    // A new instance of the plug-in `other` opened, from the same loaded module.
    bool openSibling(const Session& other, std::string& error);

    Host::Plugin& plugin() { return *instance; }
    const std::string& modulePath() const { return moduleFile; }
    // The plug-in's vendor: its class's, or the factory's when the class names none, as hosts
    // read it (preset folders are named after it).
    std::string vendor() const;

    std::vector<ParameterDescription> parameters() const;
    // The text the plug-in shows for a normalized value of a parameter.
    std::string valueText(Steinberg::Vst::ParamID id, double normalized) const;
    // The text the plug-in shows for the parameter's current value (its controller's).
    std::string currentText(Steinberg::Vst::ParamID id) const;
    // The normalized value the controller shows now (0 without a controller).
    double currentNormalized(Steinberg::Vst::ParamID id) const;
    // The units its values are shown in, read from the texts the plug-in shows across the range
    // (the text around the number: "ms" of "5 ms", "Q" of "Q 2.50"), in the order they appear
    // from the lowest value up, comma-separated ("ms, s" for a time shown as "375 ms" and
    // "1.50 s"); empty for a list or values shown as bare numbers. Hosts show these, whatever
    // unit the parameter declares.
    std::string shownUnits(const ParameterDescription& parameter) const;
    // One warning for each effect the chain ("FX Chain N" parameters) selects in more than one
    // slot, as the controller now shows the slots: the plug-in runs every slot of one effect on
    // that effect's one state, so a repeat hears its own output in its history.
    std::vector<std::string> chainWarnings() const;
    // Hands the settings to the controller, so it shows them.
    void applyToController(const std::vector<ParameterSetting>& settings);

    // "TITLE=TEXT": the title or short title (case-insensitive), the text as the plug-in
    // parses it. False, with a message that lists close titles or the accepted value names.
    // The plug-in's parsing is left as it is; only a typographic minus (U+2212 and the like)
    // becomes '-' and a list's value name typed in another case becomes the name, each with a
    // note. The result is checked against what was typed: a unit or other text after the
    // number that the plug-in did not read, and a number outside the range (clamped), each
    // give a warning.
    bool parseSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const;
    // "ID=VALUE" with a normalized value from 0 to 1.
    bool parseNormalizedSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const;

    // Loads a .vstpreset into the processor and the controller.
    bool loadPreset(const std::string& path, std::string& error);
    // Applies settings to the processor (as automation in a block of silence, the plug-in set up
    // and active as a host has it: settle() below) and the controller, then writes a .vstpreset,
    // with the meta-information XML when one is given.
    bool savePreset(const std::string& path, const std::vector<ParameterSetting>& settings, std::string& error,
                    const std::string& metaInfo = "");

  private:
    std::shared_ptr<Host::Module> module; // shared by sibling sessions; outlives their instances
    std::unique_ptr<Host::Plugin> instance;
    std::string moduleFile;
};

// How many frames of silence the plug-in processes at its settings before it is heard or
// measured: two seconds, at least 131 072 frames.
int64_t settleFrames(double sampleRate);

// How settle() brings a plug-in to its settings: by its shortcut where it offers one (our own
// plug-in: IOfflineSettle), or always by running silence (for tests that compare the two).
enum class SettleWay { kShortcutWhereOffered, kSilence };

// Settles a plug-in (set up and started) at `settings`, as it has long done in a DAW by the
// time playback starts: delivers them as automation in a block of silence, processes silence
// for settleFrames(), then deactivates and activates it, so its glides have come to rest at the
// settings and its audio history is clear. Works for any VST 3 effect; ours takes the shortcut
// it offers to the same state, bit for bit, in a fraction of a millisecond.
bool settle(Host::Plugin& plugin, int32_t channels, double sampleRate, int32_t blockSize,
            const std::vector<ParameterSetting>& settings, std::string& error,
            SettleWay way = SettleWay::kShortcutWhereOffered);

// The folder of the running program; empty when it cannot be found.
std::string programFolder();
// For a host that is not the program itself (the Python module): the folder its places are
// reckoned from, as if it were tolvane's (the build folder, or <prefix>/bin). Empty: the running
// program's again.
void setProgramFolder(const std::string& folder);

// Where the plug-in is looked for when no --plugin is given, in order: relative to the
// program first (the build tree, <prefix>/lib/vst3 of an installed prefix), then the user's and
// the system's VST 3 folders.
std::vector<std::string> defaultPluginPaths();
// Those places, one a line, for help and error texts.
std::string pluginSearchText();

} // namespace Tolvane::Cli
