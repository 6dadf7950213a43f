/*
 * Finds, lists and loads a plug-in's preset files, and turns an entry of a preset table into
 * checked settings plus the XML that describes it. Lookup, loading and listing all rest on one
 * ordered folder list, which is built anew on each call, so its order decides which of two presets
 * with the same name is found. Functions that can fail return false and put a message in the
 * caller's error string. The session supplies the vendor and the plug-in description, and it
 * parses settings and loads files.
 */
#include "factory_presets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "text.h"

namespace Tolvane::Cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPresetExtension = ".vstpreset";

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped again.
// Other bytes are copied as they are, which keeps multi-byte UTF-8 characters whole. A single
// quote needs no entity because the attribute values are written in double quotes.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The folder an environment variable names, or none when it is unset, empty or not an absolute
// path (a relative one would make the presets depend on the current folder). On Windows the
// wide environment is read, so a folder of any characters arrives as it is.
std::optional<fs::path> environmentFolder(const char* name)
{
#if defined(_WIN32)
    // Widens the name one char at a time, which is correct for ASCII names such as the ones passed
    // below.
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
#else
    const char* value = std::getenv(name);
#endif
    if (!value || !*value)
        return std::nullopt;
    fs::path folder(value);
    if (!folder.is_absolute())
        return std::nullopt;
    return folder;
}

} // namespace

std::string presetMetaInfo(const std::string& name, const std::string& category, const std::string& pluginName,
                           const std::string& pluginCategory)
{
    // The attribute ids are those VST 3 defines for preset files (vstpresetkeys.h, which
    // Debian's SDK copy does not ship).
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n";
    // An empty value leaves its whole element out. The id goes in unescaped, so it must stay a
    // plain literal.
    const auto attribute = [&](const char* id, const std::string& value) {
        if (!value.empty())
            xml += "\t<Attribute id=\"" + std::string(id) + "\" value=\"" + xmlEscape(value) +
                   "\" type=\"string\" flags=\"writeProtected\"/>\n";
    };
    attribute("MediaType", "VstPreset");
    attribute("PlugInName", pluginName);
    attribute("PlugInCategory", pluginCategory);
    attribute("Name", name);
    attribute("MusicalInstrument", category);
    xml += "</MetaInfo>\n";
    return xml;
}

std::vector<PresetFolder> presetFolders(const std::string& vendor, const std::string& pluginName)
{
    const fs::path relative = fs::path("vst3") / "presets" / vendor / pluginName;
    std::vector<PresetFolder> folders;
    // Normalises the path as text, without touching the disk, then drops it if it is already
    // listed. The first entry keeps its place and its factory flag: a program in /usr/local/bin
    // yields /usr/local/share here, and the later fixed entry for that folder adds nothing.
    const auto add = [&](const fs::path& folder, bool factory) {
        std::string text;
        try {
            text = folder.lexically_normal().string();
        } catch (const std::exception&) {
            return; // a name the narrow strings cannot hold: that folder is not searched
        }
        for (const PresetFolder& known : folders)
            if (known.path == text)
                return;
        folders.push_back({text, factory});
    };
    // These folders come first, so presets beside the program win over installed ones, and factory
    // presets win over the user's own of the same name.
    const std::string here = programFolder();
    if (!here.empty()) {
        add(fs::path(here) / "share" / relative, true);               // the build folder
        add(fs::path(here).parent_path() / "share" / relative, true); // <prefix>/bin/..
    }
#if defined(_WIN32)
    // Where VST 3 hosts on Windows look: the presets for all users (C:\ProgramData\VST3 Presets),
    // then the user's own (Documents\VST3 Presets).
    if (const auto data = environmentFolder("PROGRAMDATA"))
        add(*data / "VST3 Presets" / vendor / pluginName, true);
    if (const auto profile = environmentFolder("USERPROFILE"))
        add(*profile / "Documents" / "VST3 Presets" / vendor / pluginName, false);
#else
    add(fs::path("/usr/local/share") / relative, true);
    add(fs::path("/usr/share") / relative, true);
    if (const auto home = environmentFolder("HOME"))
        add(*home / ".vst3" / "presets" / vendor / pluginName, false);
#endif
    return folders;
}

std::vector<std::string> presetFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    // A missing or unreadable folder sets ec at construction and the loop never starts. Each
    // increment resets ec, so a failed file check skips that entry without ending the scan.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == kPresetExtension && it->is_regular_file(ec))
            files.push_back(it->path().string());
    // Directory order is unspecified; sorting keeps both the listing and the first match in
    // findPreset repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool findPreset(const std::string& nameOrPath, const std::string& vendor, const std::string& pluginName,
                std::string& path, std::string& error)
{
    std::error_code ec;
    // An existing file wins over a preset of the same name, and its extension is not checked.
    if (fs::is_regular_file(nameOrPath, ec)) {
        path = nameOrPath;
        return true;
    }
    std::string wanted = lower(nameOrPath);
    // The extension is 10 characters long, so "warm.vstpreset" (14) is cut to "warm". A name that
    // is nothing but the extension stays whole. Lowering the text first lets any letter case of
    // the extension match.
    if (wanted.size() > 10 && wanted.ends_with(kPresetExtension))
        wanted.resize(wanted.size() - 10);
    for (const PresetFolder& folder : presetFolders(vendor, pluginName)) {
        for (const std::string& file : presetFilesIn(folder.path)) {
            if (lower(fs::path(file).stem().string()) == wanted) {
                path = file;
                return true;
            }
        }
    }
    error = "preset file not found: " + nameOrPath + " (nor a " + pluginName +
            " preset of that name; see 'tolvane preset list')";
    return false;
}

bool loadPresetByName(Session& session, const std::string& nameOrPath, std::string& error)
{
    const auto& description = session.plugin().getDescription();
    std::string path;
    // The load runs only when the search succeeds, so the error comes from whichever step failed.
    return findPreset(nameOrPath, session.vendor(), description.name, path, error) && session.loadPreset(path, error);
}

bool factoryPresetSettings(Session& session, const std::string& tablePath, const std::string& name,
                           std::vector<ParameterSetting>& settings, std::string& metaInfo, std::string& error)
{
    std::vector<FactoryPreset> presets;
    if (!readPresetTable(tablePath, presets, error))
        return false;
    // Takes the first entry whose name matches, ignoring case; the metadata later uses the table's
    // own spelling.
    const auto preset = std::find_if(presets.begin(), presets.end(),
                                     [&](const FactoryPreset& p) { return lower(p.name) == lower(name); });
    if (preset == presets.end()) {
        error = tablePath + " has no preset '" + name + "' (the output file is named after the preset)";
        return false;
    }
    // Settings are appended to the caller's vector, which is not cleared. After a failure it still
    // holds those parsed before the refused one, so use it only when the result is true.
    for (const PresetSetting& text : preset->settings) {
        ParameterSetting setting;
        if (!session.parseSetting(text.text, setting, error)) {
            // Puts the table path, line and preset name before the session's message, as in
            // "table:12: [Warm] ...".
            error = tablePath + ":" + std::to_string(text.line) + ": [" + preset->name + "] " + error;
            return false;
        }
        settings.push_back(setting);
    }
    const auto& description = session.plugin().getDescription();
    metaInfo = presetMetaInfo(preset->name, preset->category, description.name, description.subCategories);
    return true;
}

void printPresetList(Session& session)
{
    const auto& description = session.plugin().getDescription();
    bool any = false;
    for (const PresetFolder& folder : presetFolders(session.vendor(), description.name)) {
        const std::vector<std::string> files = presetFilesIn(folder.path);
        if (files.empty())
            continue;
        std::printf("%s%s presets in %s:\n", any ? "\n" : "", folder.factory ? "Factory" : "User", folder.path.c_str());
        for (const std::string& file : files)
            std::printf("  %s\n", fs::path(file).stem().string().c_str());
        any = true;
    }
    // Reached with nothing printed when each folder was missing or had no presets, so the searched
    // paths are shown instead.
    if (!any) {
        std::printf("No presets of %s found. Looked in:\n", description.name.c_str());
        for (const PresetFolder& folder : presetFolders(session.vendor(), description.name))
            std::printf("  %s\n", folder.path.c_str());
    }
}

} // namespace Tolvane::Cli
