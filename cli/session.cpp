#include "session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "offline_settle.h"
#include "output_file.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Tolvane {
DEF_CLASS_IID(IOfflineSettle)
} // namespace Tolvane

namespace Tolvane::Cli {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

namespace {

// Presets are small: a larger file is refused before it is read.
constexpr std::uintmax_t kMaxPresetBytes = 16u << 20;

// Before the first audio block the plug-in settles at its settings, as it has long done in a
// DAW by the time playback starts: silence is processed for this long, then the plug-in is
// deactivated and activated again, which clears its audio history and keeps its (settled)
// parameter values. Our glides step once per frame whatever the sample rate: the Output
// stage's gain with a time constant of 500 frames and the Delay's time with one of 2000; from
// anywhere in their ranges both come to rest (the next step rounds to nothing in double
// precision) within 80 000 frames. Two seconds cover the smoothing of other plug-ins, which
// usually glides for tens of milliseconds.
constexpr double kSettleSeconds = 2.0;
constexpr int64_t kMinSettleFrames = 131072;

std::string narrow(const TChar* text)
{
    std::string result;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char16_t c = static_cast<char16_t>(text[i]);
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else if (c < 0x800) {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

std::u16string widen(const std::string& text)
{
    std::u16string result;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t code = c;
        size_t length = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                   (text[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            length = 2;
        }
        result += code > 0xFFFF ? u'?' : static_cast<char16_t>(code);
        i += length;
    }
    return result;
}

bool isDigitAt(const std::string& text, size_t at)
{
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

// A typed value split around its first number: "Q 2.5" gives the prefix "Q", the number 2.5
// and no rest; "2 khz" the number 2 and the rest "khz". Numbers are read in the classic form
// (a '.' for the point) whatever the locale.
struct NumberText {
    bool found = false;
    std::string prefix;
    std::string digits; // the number as typed
    double value = 0.0;
    std::string rest;
    std::string head, tail; // the text around the number, untrimmed
};

NumberText splitNumber(const std::string& text)
{
    NumberText result;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool sign = c == '-' || c == '+';
        const size_t body = sign ? i + 1 : i;
        if (!(isDigitAt(text, body) || (body < text.size() && text[body] == '.' && isDigitAt(text, body + 1))))
            continue;
        size_t end = body;
        while (isDigitAt(text, end))
            ++end;
        if (end < text.size() && text[end] == '.')
            for (++end; isDigitAt(text, end);)
                ++end;
        if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
            size_t exponent = end + 1;
            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                ++exponent;
            if (isDigitAt(text, exponent))
                for (end = exponent; isDigitAt(text, end);)
                    ++end;
        }
        double value = 0.0;
        if (std::from_chars(text.data() + body, text.data() + end, value).ec != std::errc())
            return result;
        result.found = true;
        result.prefix = trim(text.substr(0, i));
        result.digits = text.substr(i, end - i);
        result.value = c == '-' ? -value : value;
        result.rest = trim(text.substr(end));
        result.head = text.substr(0, i);
        result.tail = text.substr(end);
        return result;
    }
    return result;
}

// Decimals shown after the point of a number as typed or displayed.
int decimalsOf(const std::string& digits)
{
    const size_t point = digits.find('.');
    if (point == std::string::npos)
        return 0;
    size_t end = point + 1;
    while (isDigitAt(digits, end))
        ++end;
    return static_cast<int>(end - point - 1);
}

// `value` typed in `from`, in the unit `to`, where the two differ by nothing or by a k or m
// prefix ("s" and "ms", "Hz" and "kHz"); false where they are no such pair.
bool convertUnit(double value, const std::string& from, const std::string& to, double& converted)
{
    if (from == to) {
        converted = value;
        return true;
    }
    const auto prefixed = [](const std::string& unit, const std::string& base, char prefix) {
        return !base.empty() && unit.size() == base.size() + 1 && unit[0] == prefix &&
               unit.compare(1, std::string::npos, base) == 0;
    };
    if (prefixed(to, from, 'm') || prefixed(from, to, 'k')) {
        converted = value * 1000.0;
        return true;
    }
    if (prefixed(to, from, 'k') || prefixed(from, to, 'm')) {
        converted = value * 0.001;
        return true;
    }
    return false;
}

// The characters that look like a minus sign, each typed in place of '-'.
struct MinusLookalike {
    const char* utf8;
    const char* name;
};
constexpr MinusLookalike kMinusLookalikes[] = {
    {"\xE2\x88\x92", "U+2212 minus sign"},
    {"\xE2\x80\x93", "U+2013 en dash"},
    {"\xE2\x80\x92", "U+2012 figure dash"},
    {"\xEF\xB9\xA3", "U+FE63 small hyphen-minus"},
    {"\xEF\xBC\x8D", "U+FF0D fullwidth hyphen-minus"},
};

size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool readFile(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "preset file not found: " + path;
        return false;
    }
    if (fs::file_size(path, ec) > kMaxPresetBytes) {
        error = "not a preset (file too large): " + path;
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

} // namespace

namespace {
std::mutex programFolderMutex;
std::string programFolderOverride;
} // namespace

void setProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(programFolderMutex);
    programFolderOverride = folder;
}

std::string programFolder()
{
    {
        std::lock_guard<std::mutex> lock(programFolderMutex);
        if (!programFolderOverride.empty())
            return programFolderOverride;
    }
#if defined(_WIN32)
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return length > 0 ? fs::path(path).parent_path().string() : std::string();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
#endif
}

std::vector<std::string> defaultPluginPaths()
{
    std::vector<std::string> paths;
    const std::string here = programFolder();
    if (!here.empty()) {
        const fs::path folder(here);
        // The build tree (build/tolvane beside build/TolvaneFX.vst3), an installed prefix
        // (<prefix>/bin/tolvane and <prefix>/lib/vst3), and a Windows VST3 folder holding the
        // program in a folder of its own beside the bundle.
        paths.push_back((folder / "TolvaneFX.vst3").string());
#if !defined(_WIN32)
        paths.push_back((folder.parent_path() / "lib" / "vst3" / "TolvaneFX.vst3").string());
#endif
        paths.push_back((folder.parent_path() / "TolvaneFX.vst3").string());
    }
#if defined(_WIN32)
    if (const char* common = std::getenv("CommonProgramFiles"))
        paths.push_back((fs::path(common) / "VST3" / "TolvaneFX.vst3").string());
#else
    if (const char* home = std::getenv("HOME"))
        paths.push_back((fs::path(home) / ".vst3" / "TolvaneFX.vst3").string());
    paths.push_back("/usr/local/lib/vst3/TolvaneFX.vst3");
    paths.push_back("/usr/lib/vst3/TolvaneFX.vst3");
#endif
    // The same place reached twice (a program in /usr/bin finds /usr/lib/vst3 both ways) is
    // listed once.
    std::vector<std::string> unique;
    for (auto& path : paths) {
        const std::string normal = fs::path(path).lexically_normal().string();
        if (std::find(unique.begin(), unique.end(), normal) == unique.end())
            unique.push_back(normal);
    }
    return unique;
}

int64_t settleFrames(double sampleRate)
{
    return std::max(kMinSettleFrames, static_cast<int64_t>(std::ceil(kSettleSeconds * sampleRate)));
}

bool settle(Host::Plugin& plugin, int32_t channels, double sampleRate, int32_t blockSize,
            const std::vector<ParameterSetting>& settings, std::string& error, SettleWay way)
{
    // The settings arrive as automation in the first block, as a host sends them.
    Host::ProcessBlock silence(channels, blockSize, sampleRate, kOffline);
    for (const auto& s : settings)
        silence.addChange(s.id, s.normalized);
    const int64_t frames = settleFrames(sampleRate);
    IAudioProcessor& processor = *plugin.getProcessor();
    // Our own plug-in moves its glides and LFOs where the silence would leave them, in a block
    // of no frames: the same state, bit for bit, without running the chain for seconds.
    FUnknownPtr<IOfflineSettle> shortcut(way == SettleWay::kShortcutWhereOffered ? &processor : nullptr);
    if (shortcut) {
        if (silence.process(processor, 0) != kResultOk || shortcut->advanceWithoutAudio(frames) != kResultOk) {
            error = plugin.getDescription().name + " failed to settle at its settings";
            return false;
        }
    }
    for (int64_t done = 0; !shortcut && done < frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(blockSize, frames - done));
        if (silence.process(processor, n) != kResultOk) {
            error = plugin.getDescription().name + " failed to process silence at its settings";
            return false;
        }
        done += n;
    }
    plugin.stop();
    if (!plugin.start()) {
        error = plugin.getDescription().name + " could not be started again after settling";
        return false;
    }
    return true;
}

std::string pluginSearchText()
{
    std::string text;
    for (const std::string& path : defaultPluginPaths())
        text += "  " + path + "\n";
    return text;
}

bool Session::open(const std::string& pluginPath, std::string& error)
{
    std::string path = pluginPath;
    if (path.empty()) {
        std::error_code ec;
        for (const std::string& candidate : defaultPluginPaths()) {
            if (fs::exists(candidate, ec)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) {
            error = "TolvaneFX.vst3 not found; looked in:\n" + pluginSearchText() +
                    "build it, install it or give --plugin PATH";
            return false;
        }
    }
    module = Host::Module::load(path, error);
    if (!module)
        return false;
    moduleFile = path;
    instance = Host::Plugin::create(*module, error);
    return instance != nullptr;
}

bool Session::openSibling(const Session& other, std::string& error)
{
    module = other.module;
    moduleFile = other.moduleFile;
    instance = Host::Plugin::create(*module, error);
    return instance != nullptr;
}

std::string Session::vendor() const
{
    if (!instance->getDescription().vendor.empty())
        return instance->getDescription().vendor;
    const PFactoryInfo info = module->getFactoryInfo();
    return std::string(info.vendor, strnlen(info.vendor, sizeof(info.vendor)));
}

std::vector<ParameterDescription> Session::parameters() const
{
    std::vector<ParameterDescription> list;
    IEditController* controller = instance->getController();
    if (!controller)
        return list;
    const int32 count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterDescription description;
        if (controller->getParameterInfo(i, description.info) != kResultOk)
            continue;
        description.index = i;
        description.title = narrow(description.info.title);
        description.shortTitle = narrow(description.info.shortTitle);
        description.units = trim(narrow(description.info.units));
        list.push_back(description);
    }
    return list;
}

std::string Session::valueText(ParamID id, double normalized) const
{
    String128 text = {};
    if (instance->getController()->getParamStringByValue(id, normalized, text) != kResultOk)
        return "";
    text[127] = 0;
    return narrow(text);
}

namespace {

// One parameter's texts, as the plug-in reads and shows them.
struct ParameterTexts {
    const Session& session;
    IEditController& controller;
    const ParameterDescription& p;

    // The normalized value the plug-in reads from `text`; false where it reads none.
    bool parse(const std::string& text, double& normalized) const
    {
        std::u16string wide = widen(text);
        return controller.getParamValueByString(p.info.id, reinterpret_cast<TChar*>(wide.data()), normalized) ==
                   kResultOk &&
               std::isfinite(normalized);
    }
    std::string shown(double normalized) const { return session.valueText(p.info.id, normalized); }
};

// The parameter with the title typed, else the first with that short title (case-insensitive).
const ParameterDescription* findByTitle(const std::vector<ParameterDescription>& list, const std::string& title)
{
    const ParameterDescription* found = nullptr;
    for (const auto& p : list)
        if (lower(p.title) == lower(title))
            found = &p;
    for (const auto& p : list)
        if (!found && lower(p.shortTitle) == lower(title))
            found = &p;
    return found;
}

// "unknown parameter", with up to five titles that contain the one typed or are close to it.
std::string unknownParameter(const std::vector<ParameterDescription>& list, const std::string& title)
{
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const auto& p : list) {
        const bool contains = lower(p.title).find(lower(title)) != std::string::npos;
        ranked.emplace_back(contains ? 0 : editDistance(lower(title), lower(p.title)), p.title);
    }
    std::sort(ranked.begin(), ranked.end());
    std::string error = "unknown parameter '" + title + "'";
    std::string close;
    for (size_t i = 0; i < ranked.size() && i < 5 && ranked[i].first <= std::max<size_t>(3, title.size() / 2); ++i)
        close += (close.empty() ? "" : ", ") + ("'" + ranked[i].second + "'");
    error += close.empty() ? " (see 'tolvane params' for the list)" : "; did you mean " + close + "?";
    return error;
}

// What the renderer may change before the plug-in reads the text: a minus look-alike, and the
// case of a list's value name (`names`, empty for other parameters); a note says each change.
std::string textToRead(const std::string& title, const std::string& typed, const std::vector<std::string>& names,
                       std::vector<std::string>& notes)
{
    std::string text = typed;
    for (const MinusLookalike& minus : kMinusLookalikes) {
        const size_t at = text.find(minus.utf8);
        if (at == std::string::npos)
            continue;
        for (size_t k = at; k != std::string::npos; k = text.find(minus.utf8, k))
            text.replace(k, std::strlen(minus.utf8), "-");
        notes.push_back(title + ": '" + typed + "' has a " + minus.name + "; passed as '" + text + "'");
    }
    if (!names.empty() && std::find(names.begin(), names.end(), text) == names.end()) {
        for (const std::string& name : names) {
            if (lower(name) == lower(text)) {
                notes.push_back(title + ": '" + text + "' passed as '" + name + "'");
                return name;
            }
        }
    }
    return text;
}

// A text the plug-in did not read: what it takes instead.
std::string refusal(const ParameterTexts& texts, const std::string& typed, bool isList,
                    const std::vector<std::string>& names)
{
    const ParameterDescription& p = texts.p;
    std::string error = "'" + p.title + "' does not take '" + typed + "'";
    if (isList) {
        std::string list;
        for (size_t k = 0; k < names.size(); ++k)
            list += (k ? ", " : "") + ("'" + names[k] + "'");
        error += "; it takes one of " + list;
    } else if (!p.units.empty()) {
        error += "; type a number, for example '" + texts.shown(p.info.defaultNormalizedValue) + "'";
    }
    return error;
}

// Whether the plug-in left the rest after the number unread: it changes nothing. Where the
// number alone and the whole text both land at an end of the range, other numbers (taken from
// the texts the plug-in shows, and a thousand times larger and smaller) are tried with the
// same rest until one pair lands inside; without such a pair the rest counts as read.
bool restIgnored(const ParameterTexts& texts, const NumberText& number, double read)
{
    const auto inside = [](double normalized) { return normalized > 0.0 && normalized < 1.0; };
    double bare = 0.0;
    if (!texts.parse(number.head + number.digits, bare))
        return false;
    if (inside(read) || inside(bare))
        return bare == read;
    for (double at : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const NumberText shownNumber = splitNumber(texts.shown(at));
        if (!shownNumber.found)
            continue;
        for (double scale : {1.0, 1000.0, 0.001}) {
            char digits[32];
            std::snprintf(digits, sizeof(digits), "%.9g", shownNumber.value * scale);
            double alone = 0.0, withRest = 0.0;
            if (texts.parse(number.head + digits, alone) && texts.parse(number.head + digits + number.tail, withRest) &&
                inside(alone) && inside(withRest))
                return alone == withRest;
        }
    }
    return false;
}

// The warning for a rest the plug-in did not read, with what to type instead.
std::string unreadRestWarning(const ParameterTexts& texts, const std::string& typed, const NumberText& number,
                              double normalized)
{
    const ParameterDescription& p = texts.p;
    const std::string takenAs = number.digits + (p.units.empty() || p.units == "%" ? "" : " ") + p.units;
    std::string warning =
        p.title + ": '" + typed + "': the plug-in does not read '" + number.rest + "' and took " + takenAs;
    if (number.rest[0] == ',' && isDigitAt(number.rest, 1))
        return warning + " (the decimal point is '.': type '" + number.digits + "." + number.rest.substr(1) + "')";
    // A unit the plug-in does show, typed in another case, is named as it writes it.
    std::string hint;
    for (double at : {0.0, 1.0, p.info.defaultNormalizedValue, normalized}) {
        const NumberText example = splitNumber(texts.shown(at));
        if (example.found && !example.rest.empty() && lower(example.rest) == lower(number.rest))
            hint = " (type '" + number.digits + " " + example.rest + "')";
    }
    if (hint.empty())
        hint = " (it shows values as '" + texts.shown(p.info.defaultNormalizedValue) + "')";
    return warning + hint;
}

// Whether the value was clamped to the range: it is beyond it, or at an end that is not the
// number typed. The typed number is compared in the unit shown: the rest when the plug-in read
// it, else the parameter's unit, converted between a unit and its k or m prefix.
bool clampedToRange(const ParameterTexts& texts, const NumberText& number, double read, bool restRead,
                    const std::string& shown)
{
    bool clamped = read < 0.0 || read > 1.0;
    if (!clamped && number.found && (read <= 0.0 || read >= 1.0)) {
        const NumberText display = splitNumber(shown);
        const std::string typedUnit = restRead && !number.rest.empty() ? number.rest : texts.p.units;
        // A text shown without a unit is taken to be in the parameter's units.
        std::string shownUnit = display.rest.empty() ? display.prefix : display.rest;
        if (shownUnit.empty())
            shownUnit = texts.p.units;
        double converted = 0.0;
        if (display.found && convertUnit(number.value, typedUnit, shownUnit, converted)) {
            const double tolerance = 0.5 * std::pow(10.0, -decimalsOf(display.digits)) + 1e-9 * std::abs(display.value);
            clamped = std::abs(converted - display.value) > tolerance;
        }
    }
    return clamped;
}

// A bare number between 0 and 1 (either side of 0) for a percent parameter, where the plug-in
// reads it as that many percent: seldom what was meant ("0.5" for half is 0.5 %). Empty
// where there is nothing to say.
std::string barePercentWarning(const ParameterTexts& texts, const NumberText& number, double read)
{
    const ParameterDescription& p = texts.p;
    if (p.units != "%" || !number.found || !number.prefix.empty() || !number.rest.empty() || number.value == 0.0 ||
        std::abs(number.value) >= 1.0)
        return "";
    double asPercent = 0.0;
    if (!texts.parse(number.head + number.digits + "%", asPercent) || asPercent != read)
        return "";
    char percent[32];
    std::snprintf(percent, sizeof(percent), "%.10g", number.value * 100.0);
    const std::string meant = number.value == 0.5 ? "half" : std::string(percent) + " %";
    return p.title + ": " + number.digits + " is read as " + number.digits + " %; for " + meant + ", write " + percent +
           "%";
}

} // namespace

bool Session::parseSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const
{
    std::string title, typed;
    if (!splitAssignment(assignment, title, typed)) {
        error = "--set needs TITLE=TEXT, for example --set \"Delay Mix=35%\" (got '" + assignment + "')";
        return false;
    }
    if (!instance->getController()) {
        error = "the plug-in has no edit controller, so parameters cannot be set by title";
        return false;
    }

    const auto list = parameters();
    const ParameterDescription* found = findByTitle(list, title);
    if (!found) {
        error = unknownParameter(list, title);
        return false;
    }
    const ParameterDescription& p = *found;
    const ParameterTexts texts{*this, *instance->getController(), p};
    setting = ParameterSetting{};
    setting.id = p.info.id;
    setting.title = p.title;
    setting.typed = assignment;

    const bool isList = (p.info.flags & ParameterInfo::kIsList) != 0 && p.info.stepCount > 0;
    std::vector<std::string> names;
    if (isList)
        for (int32 k = 0; k <= p.info.stepCount; ++k)
            names.push_back(valueText(p.info.id, double(k) / p.info.stepCount));
    const std::string text = textToRead(p.title, typed, names, setting.notes);
    double read = 0.0;
    if (!texts.parse(text, read)) {
        error = refusal(texts, typed, isList, names);
        return false;
    }
    setting.normalized = std::min(1.0, std::max(0.0, read));
    const std::string shown = valueText(p.info.id, setting.normalized);
    const std::string range = valueText(p.info.id, 0.0) + " .. " + valueText(p.info.id, 1.0);
    if (isList)
        return true;

    // What the plug-in read of the text: a rest after the number that changes nothing, and is
    // not the parameter's unit, was not read.
    const NumberText number = splitNumber(text);
    bool restRead = number.rest.empty() || number.rest == p.units;
    if (number.found && !restRead) {
        if (restIgnored(texts, number, read))
            setting.warnings.push_back(unreadRestWarning(texts, typed, number, setting.normalized));
        else
            restRead = true;
    }
    const bool clamped = clampedToRange(texts, number, read, restRead, shown);
    const std::string percentWarning = barePercentWarning(texts, number, read);
    if (!percentWarning.empty())
        setting.warnings.push_back(percentWarning);
    if (clamped) {
        std::string warning = p.title + ": '" + typed + "' is outside the range " + range + "; clamped to " + shown;
        if (number.found && number.rest.empty() && number.prefix.empty() && !p.units.empty() && p.units != "%")
            warning += " (a number without a unit is read in " + p.units + ")";
        setting.warnings.push_back(warning);
    }
    return true;
}

std::string Session::shownUnits(const ParameterDescription& parameter) const
{
    // Enough points to meet every unit of a time or frequency range (the last is its maximum),
    // and every step of a stepped one.
    constexpr int kPoints = 256;
    if (parameter.info.flags & ParameterInfo::kIsList)
        return "";
    const int points = parameter.info.stepCount > 0 ? std::min(parameter.info.stepCount, kPoints) : kPoints;
    std::vector<std::string> units;
    for (int k = 0; k <= points; ++k) {
        const NumberText number = splitNumber(valueText(parameter.info.id, static_cast<double>(k) / points));
        const std::string unit = number.rest.empty() ? number.prefix : number.rest;
        if (number.found && !unit.empty() && std::find(units.begin(), units.end(), unit) == units.end())
            units.push_back(unit);
    }
    std::string joined;
    for (const std::string& unit : units)
        joined += (joined.empty() ? "" : ", ") + unit;
    return joined;
}

std::string Session::currentText(ParamID id) const
{
    IEditController* controller = instance->getController();
    return controller ? valueText(id, controller->getParamNormalized(id)) : "";
}

double Session::currentNormalized(ParamID id) const
{
    IEditController* controller = instance->getController();
    return controller ? controller->getParamNormalized(id) : 0.0;
}

std::vector<std::string> Session::chainWarnings() const
{
    // Slots in chain order, grouped by the effect they show.
    std::vector<std::pair<std::string, std::vector<int>>> effects;
    for (const auto& p : parameters()) {
        const std::string prefix = "FX Chain ";
        if (p.title.compare(0, prefix.size(), prefix) != 0 || !(p.info.flags & ParameterInfo::kIsList))
            continue;
        const std::string number = p.title.substr(prefix.size());
        if (number.empty() || !std::all_of(number.begin(), number.end(),
                                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const std::string effect = currentText(p.info.id);
        if (effect.empty() || effect == "Empty")
            continue;
        auto entry = std::find_if(effects.begin(), effects.end(), [&](const auto& e) { return e.first == effect; });
        if (entry == effects.end())
            entry = effects.insert(effects.end(), {effect, {}});
        entry->second.push_back(std::stoi(number));
    }
    std::vector<std::string> warnings;
    for (auto& [effect, slots] : effects) {
        if (slots.size() < 2)
            continue;
        std::sort(slots.begin(), slots.end());
        std::string list;
        for (size_t i = 0; i < slots.size(); ++i)
            list += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[i]);
        warnings.push_back(effect + " is selected in FX Chain slots " + list + ", which share one " + effect +
                           " state: every run after the first feeds the effect's own output back into that state, "
                           "so the level can build up without bound. Keep it in one slot (for example --set \"FX "
                           "Chain " +
                           std::to_string(slots.back()) + "=Empty\")");
    }
    return warnings;
}

void Session::applyToController(const std::vector<ParameterSetting>& settings)
{
    if (IEditController* controller = instance->getController())
        for (const auto& s : settings)
            controller->setParamNormalized(s.id, s.normalized);
}

bool Session::parseNormalizedSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const
{
    const size_t equals = assignment.find('=');
    char* end = nullptr;
    const std::string idText = trim(assignment.substr(0, equals));
    const unsigned long id = equals == std::string::npos ? 0 : std::strtoul(idText.c_str(), &end, 10);
    if (equals == std::string::npos || idText.empty() || *end != '\0') {
        error = "--set-normalized needs ID=VALUE, for example --set-normalized 49=0.35 (got '" + assignment + "')";
        return false;
    }
    const std::string valueText = trim(assignment.substr(equals + 1));
    const double value = std::strtod(valueText.c_str(), &end);
    if (valueText.empty() || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        error = "--set-normalized takes a value from 0 to 1 (got '" + valueText + "')";
        return false;
    }
    for (const auto& p : parameters()) {
        if (p.info.id == id) {
            setting = ParameterSetting{};
            setting.id = p.info.id;
            setting.normalized = value;
            setting.title = p.title;
            setting.typed = assignment;
            return true;
        }
    }
    error = "the plug-in has no parameter with id " + idText + " (see 'tolvane params')";
    return false;
}

bool Session::loadPreset(const std::string& path, std::string& error)
{
    std::vector<char> bytes;
    if (!readFile(path, bytes, error))
        return false;
    MemoryStream stream(bytes.data(), static_cast<TSize>(bytes.size()));
    // The SDK's reader seeks to whatever offsets the chunk list names, and its memory stream
    // takes a negative position: a chunk outside the file would be read from outside the bytes.
    PresetFile chunks(&stream);
    if (chunks.readChunkList()) {
        const auto fileSize = static_cast<TSize>(bytes.size());
        for (int32 i = 0; i < chunks.getEntryCount(); ++i) {
            const PresetFile::Entry& entry = chunks.at(i);
            if (entry.offset < 0 || entry.size < 0 || entry.offset > fileSize || entry.size > fileSize - entry.offset) {
                error = "not a VST 3 preset (a chunk lies outside the file): " + path;
                return false;
            }
        }
    }
    FUID classId = FUID::fromTUID(instance->getDescription().cid);
    // Load into a scratch copy of the state first: a broken preset leaves the plug-in as it was.
    std::vector<uint8_t> before;
    instance->getState(before);
    if (!PresetFile::loadPreset(&stream, classId, instance->getComponent(), instance->getController())) {
        instance->setState(before);
        error = "not a VST 3 preset for " + instance->getDescription().name + ": " + path;
        return false;
    }
    return true;
}

bool Session::savePreset(const std::string& path, const std::vector<ParameterSetting>& settings, std::string& error,
                         const std::string& metaInfo)
{
    // The processor learns values the way a host sends them: as automation in a block of
    // silence, set up and active as for playback (some plug-ins read parameter changes only
    // from a block that has samples).
    if (!settings.empty()) {
        constexpr double kSampleRate = 44100.0;
        constexpr int32 kBlockFrames = 512;
        Host::Plugin& plugin = *instance;
        const int32 channels = plugin.setChannels(2) ? 2 : plugin.setChannels(1) ? 1 : 0;
        if (channels == 0 || !plugin.setup(kSampleRate, kBlockFrames, kOffline) || !plugin.start()) {
            error = plugin.getDescription().name + " could not be set up to take the settings (stereo or mono at " +
                    "44100 Hz)";
            return false;
        }
        applyToController(settings);
        const bool settled = settle(plugin, channels, kSampleRate, kBlockFrames, settings, error);
        plugin.stop();
        if (!settled)
            return false;
    }

    MemoryStream stream;
    FUID classId = FUID::fromTUID(instance->getDescription().cid);
    if (!PresetFile::savePreset(&stream, classId, instance->getComponent(), instance->getController(),
                                metaInfo.empty() ? nullptr : metaInfo.data(), static_cast<int32>(metaInfo.size()))) {
        error = "the plug-in did not give its state";
        return false;
    }
    // Written beside the file (beside a link's target) and moved into place when complete.
    TemporaryFile temporary(resolveOutputPath(path));
    {
        std::ofstream file(fs::path(temporary.path()), std::ios::binary | std::ios::trunc);
        file.write(stream.getData(), static_cast<std::streamsize>(stream.getSize()));
        file.close();
        if (!file.good()) {
            error = "cannot write " + path;
            return false;
        }
    }
    if (!temporary.commit(false, error))
        return false;
    return true;
}

} // namespace Tolvane::Cli
