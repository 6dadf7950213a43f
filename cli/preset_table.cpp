#include "preset_table.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "text.h"

namespace Tolvane::Cli {

namespace {

constexpr int kChainSlots = 13;

// "key: value" for the table's own fields; false for anything else.
bool splitField(const std::string& line, std::string& key, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    key = trim(line.substr(0, colon));
    if (key != "category" && key != "purpose" && key != "chain")
        return false;
    value = trim(line.substr(colon + 1));
    return true;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(trim(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return items;
}

// Checks a finished preset; empty when it is complete.
std::string presetFault(const FactoryPreset& preset)
{
    if (preset.category.empty())
        return "preset '" + preset.name + "' has no 'category:' line";
    if (preset.name.rfind(preset.category + " - ", 0) != 0)
        return "preset '" + preset.name + "' must be named '" + preset.category + " - ...' after its category";
    if (preset.purpose.empty())
        return "preset '" + preset.name + "' has no 'purpose:' line";
    if (preset.chain.empty())
        return "preset '" + preset.name + "' has no 'chain:' line";
    return "";
}

} // namespace

bool readPresetTable(const std::string& path, std::vector<FactoryPreset>& presets, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the preset table " + path;
        return false;
    }
    presets.clear();
    std::set<std::string> names;
    std::string raw;
    int lineNumber = 0;
    const auto fault = [&](const std::string& message) {
        error = path + ":" + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    const auto finish = [&]() {
        if (presets.empty())
            return true;
        const std::string message = presetFault(presets.back());
        if (message.empty())
            return true;
        error = path + ":" + std::to_string(presets.back().line) + ": " + message;
        return false;
    };
    while (std::getline(file, raw)) {
        ++lineNumber;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                return fault("a preset starts with [Category - Name]");
            if (!finish())
                return false;
            FactoryPreset preset;
            preset.name = trim(line.substr(1, line.size() - 2));
            preset.line = lineNumber;
            // Characters that file names on some system, or the build's lists, cannot hold.
            if (preset.name.find_first_of("/\\:*?\"<>|;") != std::string::npos)
                return fault("preset name '" + preset.name + "' holds a character file names cannot");
            if (!names.insert(lower(preset.name)).second)
                return fault("preset '" + preset.name + "' is named twice");
            presets.push_back(preset);
            continue;
        }
        if (presets.empty())
            return fault("a setting before the first [Category - Name]");
        FactoryPreset& preset = presets.back();
        std::string key, value;
        if (splitField(line, key, value)) {
            if (key == "category") {
                preset.category = value;
            } else if (key == "purpose") {
                preset.purpose = value;
            } else {
                preset.chain = splitList(value);
                if (preset.chain.size() > static_cast<size_t>(kChainSlots))
                    return fault("a chain has at most " + std::to_string(kChainSlots) + " effects");
                std::set<std::string> seen;
                for (const std::string& effect : preset.chain) {
                    if (effect.empty() || lower(effect) == "empty")
                        return fault("a chain lists effects, without empty entries");
                    if (!seen.insert(lower(effect)).second)
                        return fault("the chain names " + effect + " twice; an effect runs in one slot only");
                }
                // The chain fills the slots in order and empties the rest, so no default slot
                // keeps an effect the chain has moved.
                std::vector<PresetSetting> chain;
                for (int slot = 0; slot < kChainSlots; ++slot) {
                    const std::string entry =
                        slot < static_cast<int>(preset.chain.size()) ? preset.chain[slot] : "Empty";
                    chain.push_back({"FX Chain " + std::to_string(slot + 1) + "=" + entry, lineNumber});
                }
                preset.settings.insert(preset.settings.begin(), chain.begin(), chain.end());
            }
            continue;
        }
        if (line.find('=') == std::string::npos)
            return fault("expected TITLE=TEXT, 'category:', 'purpose:' or 'chain:' (got '" + line + "')");
        preset.settings.push_back({line, lineNumber});
    }
    if (!finish())
        return false;
    if (presets.empty()) {
        error = path + ": the table holds no preset";
        return false;
    }
    return true;
}

} // namespace Tolvane::Cli
