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

    Host::Plugin& plugin() { return *instance; }
    const std::string& modulePath() const { return moduleFile; }
    // The plug-in's vendor: its class's, or the factory's when the class names none, as hosts
    // read it (preset folders are named after it).
    std::string vendor() const;

    std::vector<ParameterDescription> parameters() const;
    // The text the plug-in shows for a normalized value of a parameter.
    std::string valueText(Steinberg::Vst::ParamID id, double normalized) const;

    // "TITLE=TEXT": the title or short title (case-insensitive), the text as the plug-in
    // parses it. False, with a message that lists close titles or the accepted value names.
    bool parseSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const;
    // "ID=VALUE" with a normalized value from 0 to 1.
    bool parseNormalizedSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const;

    // Loads a .vstpreset into the processor and the controller.
    bool loadPreset(const std::string& path, std::string& error);
    // Applies settings to the processor (as automation in an empty block) and the controller,
    // then writes a .vstpreset, with the meta-information XML when one is given.
    bool savePreset(const std::string& path, const std::vector<ParameterSetting>& settings, std::string& error,
                    const std::string& metaInfo = "");

  private:
    std::unique_ptr<Host::Module> module;
    std::unique_ptr<Host::Plugin> instance;
    std::string moduleFile;
};

// The folder of the running program; empty when it cannot be found.
std::string programFolder();

// Where the plug-in is looked for when no --plugin is given, in order: relative to the
// program first (the build tree, <prefix>/lib/vst3 of an installed prefix), then the user's and
// the system's VST 3 folders.
std::vector<std::string> defaultPluginPaths();
// Those places, one a line, for help and error texts.
std::string pluginSearchText();

} // namespace Tolvane::Cli
