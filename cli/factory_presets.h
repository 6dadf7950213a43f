#pragma once

// The factory presets as VST 3 preset files: the table's presets (preset_table.h) checked by the
// plug-in and written as .vstpreset, and the folders where hosts and `tolvane` find them.

#include <string>
#include <vector>

#include "preset_table.h"
#include "session.h"

namespace Tolvane::Cli {

// The meta-information XML of a .vstpreset file (the attributes hosts' preset browsers read).
std::string presetMetaInfo(const std::string& name, const std::string& category, const std::string& pluginName,
                           const std::string& pluginCategory);

// A preset folder and what its files are for.
struct PresetFolder {
    std::string path;
    bool factory = false;
};

// Where VST 3 presets of a plug-in live, for its vendor and name: factory presets beside the
// program (the build folder's or <prefix>/share/vst3/presets), then in /usr/local/share and
// /usr/share; then the user's own under ~/.vst3/presets. On Windows the factory presets for all
// users under %PROGRAMDATA%\VST3 Presets, then the user's under Documents\VST3 Presets. An
// environment variable that is unset, empty or no absolute path adds no folder.
std::vector<PresetFolder> presetFolders(const std::string& vendor, const std::string& pluginName);

// The preset files of a folder, sorted by name; none when the folder does not exist.
std::vector<std::string> presetFilesIn(const std::string& folder);

// A preset given on the command line: an existing file as it is, otherwise the first preset of
// the folders above whose name (the file name without .vstpreset) matches, ignoring case.
bool findPreset(const std::string& nameOrPath, const std::string& vendor, const std::string& pluginName,
                std::string& path, std::string& error);

// Loads a preset given as a file or by name (as findPreset finds it) into the session's plug-in.
bool loadPresetByName(Session& session, const std::string& nameOrPath, std::string& error);

// The settings of the table's preset `name`, checked by the plug-in, and the meta-information
// of its file. A title or text the plug-in refuses fails with the table's line.
bool factoryPresetSettings(Session& session, const std::string& tablePath, const std::string& name,
                           std::vector<ParameterSetting>& settings, std::string& metaInfo, std::string& error);

// Prints the preset files of every folder that has some (tolvane preset list).
void printPresetList(Session& session);

} // namespace Tolvane::Cli
