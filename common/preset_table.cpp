/*
 * Turns the text of a preset table into a list of presets, line by line, and stops at the first
 * fault with a message for the caller. A header in square brackets starts a preset, and the lines
 * below it fill that newest entry: four known fields are parsed, other lines with an '=' are kept
 * as settings text. Small parsers report failure by a bool or a message, which the reading loop
 * turns into an error with file and line. A preset is checked for completeness once the next
 * header or the end of the file shows that nothing more can be added to it.
 */
#include "preset_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

#include "text.h"

namespace Tolvane::Cli {

namespace {

// Both the longest chain accepted and the number of FX Chain settings written for a chain, so a
// change here alters which tables are valid and what a preset stores.
constexpr int kChainSlots = 13;

// "key: value" for the table's own fields; false for anything else.
bool splitField(const std::string& line, std::string& key, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    key = trim(line.substr(0, colon));
    // An unknown key is not an error: a line such as 'A: B=1' goes on to the caller's TITLE=TEXT
    // test. The key has been overwritten by then, so it means nothing after false.
    if (key != "category" && key != "purpose" && key != "chain" && key != "expect")
        return false;
    value = trim(line.substr(colon + 1));
    return true;
}

// Keeps empty pieces so that the caller can refuse them: 'A,,B' gives three items, and an empty
// text gives one empty item, not none.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    // The <= allows one more pass after a final comma: for 'A,' start becomes 2, find returns
    // npos, min turns that into 2 and an empty item is added; start is then 3 and the loop ends.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(trim(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return items;
}

// A number as the table writes it ("-1", "+2", "0.5"); false for anything else.
bool readNumber(const std::string& text, double& value)
{
    if (text.empty() || text.size() > 32)
        return false;
    size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    // stod stops at the first character it cannot use, so '2x' leaves used at 1 of 2 and is
    // refused; isfinite drops the 'inf' and 'nan' that stod accepts. The value may already be
    // written when this returns false.
    return used == text.size() && std::isfinite(value);
}

// "A..B UNIT" or "A-B UNIT" (with `separator`) into low and high; false unless low <= high.
bool readRange(const std::string& text, const std::string& separator, const std::string& unit, double& low,
               double& high)
{
    // The size test comes first so that the subtraction after it cannot wrap below zero.
    if (text.size() <= unit.size() + 1 || text.compare(text.size() - unit.size(), unit.size(), unit) != 0)
        return false;
    const std::string range = trim(text.substr(0, text.size() - unit.size()));
    // Searching from index 1 keeps a leading minus sign from being taken for the '-' separator.
    // '300-3400 Hz' is cut to '300-3400', splits at 3 and gives 300 and 3400.
    const size_t at = range.find(separator, 1);
    return at != std::string::npos && readNumber(trim(range.substr(0, at)), low) &&
           readNumber(trim(range.substr(at + separator.size())), high) && low <= high;
}

// One "expect:" value; an empty string when it reads, else what is wrong.
std::string readExpectation(const std::string& text, PresetExpectation& expectation)
{
    using Kind = PresetExpectation::Kind;
    // Without a space, substr(0, npos) takes the whole text, so a bare 'width' becomes the kind
    // with an empty rest.
    const size_t space = text.find(' ');
    const std::string kind = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trim(text.substr(space + 1));
    if (kind == "loudness") {
        expectation.kind = Kind::kLoudness;
        if (readRange(rest, "..", "LU", expectation.low, expectation.high))
            return "";
        return "'expect: loudness' takes a range in LU, such as 'loudness -1..+2 LU'";
    }
    if (kind == "band") {
        expectation.kind = Kind::kBand;
        if (readRange(rest, "-", "Hz", expectation.low, expectation.high) && expectation.low > 0.0)
            return "";
        return "'expect: band' takes a band in Hz, such as 'band 300-3400 Hz'";
    }
    if (kind == "tail") {
        expectation.kind = Kind::kTail;
        if (readRange(rest, "..", "s", expectation.low, expectation.high) && expectation.low >= 0.0)
            return "";
        return "'expect: tail' takes a range in seconds, such as 'tail 2..6 s'";
    }
    if (kind == "echo") {
        expectation.kind = Kind::kEcho;
        // The space before the unit is required here, unlike in readRange: '375 ms' passes,
        // '375ms' does not.
        const size_t unit = rest.rfind(" ms");
        if (unit != std::string::npos && unit + 3 == rest.size() &&
            readNumber(trim(rest.substr(0, unit)), expectation.low) && expectation.low > 0.0) {
            expectation.high = expectation.low;
            return "";
        }
        return "'expect: echo' takes a time in ms, such as 'echo 375 ms'";
    }
    // This kind is two words, so the second is still at the front of rest. For 'low boost +4 dB',
    // substr(6) leaves '+4 dB', high becomes 4 and low keeps its default of 0.
    if (kind == "low" && rest.rfind("boost ", 0) == 0) {
        expectation.kind = Kind::kLowBoost;
        const std::string amount = trim(rest.substr(6));
        const size_t unit = amount.rfind(" dB");
        if (unit != std::string::npos && unit + 3 == amount.size() &&
            readNumber(trim(amount.substr(0, unit)), expectation.high) && expectation.high > 0.0) {
            return "";
        }
        return "'expect: low boost' takes a gain in dB, such as 'low boost +4 dB'";
    }
    if (kind == "width" && rest.empty()) {
        expectation.kind = Kind::kWidth;
        return "";
    }
    return "unknown expectation '" + text + "' (loudness, band, width, echo, tail or low boost)";
}

// Checks a finished preset; empty when it is complete.
std::string presetFault(const FactoryPreset& preset)
{
    if (preset.category.empty())
        return "preset '" + preset.name + "' has no 'category:' line";
    // The name arrives trimmed, so '[Vocal - ]' is 'Vocal -' here and fails: some text must follow
    // the dash.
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
    // Cleared only once the file is open: a failed open leaves the caller's list alone, while a
    // later fault leaves the presets stored before it.
    presets.clear();
    std::set<std::string> names;
    std::string raw;
    int lineNumber = 0;
    const auto fault = [&](const std::string& message) {
        error = path + ":" + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    // Reports the header's line, since a missing field has no line of its own. An empty list
    // passes, which covers the first header.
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
            // Must run before push_back, while back() is still the preset that this header ends.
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
        // This reference lasts until the next push_back, which happens only in the header branch
        // above.
        FactoryPreset& preset = presets.back();
        std::string key, value;
        // Fields are tried before settings, so 'purpose: gain=1' is a purpose although it holds an
        // '='.
        if (splitField(line, key, value)) {
            if (key == "category") {
                preset.category = value;
            } else if (key == "purpose") {
                preset.purpose = value;
            } else if (key == "expect") {
                PresetExpectation expectation;
                expectation.line = lineNumber;
                const std::string problem = readExpectation(value, expectation);
                if (!problem.empty())
                    return fault(problem);
                preset.expectations.push_back(expectation);
            } else {
                preset.chain = splitList(value);
                if (preset.chain.size() > static_cast<size_t>(kChainSlots))
                    return fault("a chain has at most " + std::to_string(kChainSlots) + " effects");
                std::set<std::string> seen;
                for (const std::string& effect : preset.chain) {
                    // 'Empty' is the filler written below for unused slots, so listing it is
                    // refused in any letter case.
                    if (effect.empty() || lower(effect) == "empty")
                        return fault("a chain lists effects, without empty entries");
                    if (!seen.insert(lower(effect)).second)
                        return fault("the chain names " + effect + " twice; an effect runs in one slot only");
                }
                // The chain fills the slots in order and empties the rest, so no default slot
                // keeps an effect the chain has moved.
                std::vector<PresetSetting> chain;
                // Two effects fill FX Chain 1 and 2, and 3 to 13 become 'Empty'; slot counts from
                // 0, the titles from 1.
                for (int slot = 0; slot < kChainSlots; ++slot) {
                    const std::string entry =
                        slot < static_cast<int>(preset.chain.size()) ? preset.chain[slot] : "Empty";
                    chain.push_back({"FX Chain " + std::to_string(slot + 1) + "=" + entry, lineNumber});
                }
                // Inserting at the front puts the chain before settings whose lines stood above
                // 'chain:' in the table.
                preset.settings.insert(preset.settings.begin(), chain.begin(), chain.end());
            }
            continue;
        }
        if (line.find('=') == std::string::npos)
            return fault("expected TITLE=TEXT, 'category:', 'purpose:', 'chain:' or 'expect:' (got '" + line + "')");
        preset.settings.push_back({line, lineNumber});
    }
    // No header follows the last preset, so it is checked here.
    if (!finish())
        return false;
    if (presets.empty()) {
        error = path + ": the table holds no preset";
        return false;
    }
    return true;
}

} // namespace Tolvane::Cli
