#include "session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Tolvane::Cli {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

namespace {

// Presets are small: a larger file is refused before it is read.
constexpr std::uintmax_t kMaxPresetBytes = 16u << 20;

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

std::string programFolder()
{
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
        description.units = narrow(description.info.units);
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

bool Session::parseSetting(const std::string& assignment, ParameterSetting& setting, std::string& error) const
{
    std::string title, text;
    if (!splitAssignment(assignment, title, text)) {
        error = "--set needs TITLE=TEXT, for example --set \"Delay Mix=35%\" (got '" + assignment + "')";
        return false;
    }
    if (!instance->getController()) {
        error = "the plug-in has no edit controller, so parameters cannot be set by title";
        return false;
    }

    const auto list = parameters();
    const ParameterDescription* found = nullptr;
    for (const auto& p : list)
        if (lower(p.title) == lower(title))
            found = &p;
    for (const auto& p : list)
        if (!found && lower(p.shortTitle) == lower(title))
            found = &p;
    if (!found) {
        std::vector<std::pair<size_t, std::string>> ranked;
        for (const auto& p : list) {
            const bool contains = lower(p.title).find(lower(title)) != std::string::npos;
            ranked.emplace_back(contains ? 0 : editDistance(lower(title), lower(p.title)), p.title);
        }
        std::sort(ranked.begin(), ranked.end());
        error = "unknown parameter '" + title + "'";
        std::string close;
        for (size_t i = 0; i < ranked.size() && i < 5 && ranked[i].first <= std::max<size_t>(3, title.size() / 2); ++i)
            close += (close.empty() ? "" : ", ") + ("'" + ranked[i].second + "'");
        error += close.empty() ? " (see 'tolvane params' for the list)" : "; did you mean " + close + "?";
        return false;
    }

    ParamValue normalized = 0.0;
    std::u16string wide = widen(text);
    if (instance->getController()->getParamValueByString(found->info.id, reinterpret_cast<TChar*>(wide.data()),
                                                         normalized) != kResultOk ||
        !std::isfinite(normalized)) {
        error = "'" + found->title + "' does not take '" + text + "'";
        if (found->info.flags & ParameterInfo::kIsList) {
            std::string names;
            for (int32 k = 0; k <= found->info.stepCount; ++k)
                names += (k ? ", " : "") + ("'" + valueText(found->info.id, double(k) / found->info.stepCount) + "'");
            error += "; it takes one of " + names;
        } else if (!found->units.empty()) {
            error +=
                "; type a number, for example '" + valueText(found->info.id, found->info.defaultNormalizedValue) + "'";
        }
        return false;
    }
    setting = {found->info.id, std::min(1.0, std::max(0.0, normalized)), found->title};
    return true;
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
            setting = {p.info.id, value, p.title};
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
    // The processor learns values the way a host sends them: as automation, here in a block
    // without samples, which parameter changes still reach.
    Host::ProcessBlock block(2, 1, 44100.0, kOffline);
    for (const auto& s : settings) {
        block.addChange(s.id, s.normalized);
        if (IEditController* controller = instance->getController())
            controller->setParamNormalized(s.id, s.normalized);
    }
    block.process(*instance->getProcessor(), 0);

    MemoryStream stream;
    FUID classId = FUID::fromTUID(instance->getDescription().cid);
    if (!PresetFile::savePreset(&stream, classId, instance->getComponent(), instance->getController(),
                                metaInfo.empty() ? nullptr : metaInfo.data(), static_cast<int32>(metaInfo.size()))) {
        error = "the plug-in did not give its state";
        return false;
    }
    const fs::path target(path);
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tolvane.tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(stream.getData(), static_cast<std::streamsize>(stream.getSize()));
        if (!file.good()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            error = "cannot write " + path;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace Tolvane::Cli
