// tolvane-moduleinfo: writes a bundle's Contents/Resources/moduleinfo.json from the module's
// own factory, so hosts can list the module without loading it and the file can never disagree
// with what the module reports once loaded.
//   tolvane-moduleinfo BUNDLE.vst3 OUT.json

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "module.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Steinberg::PFactoryInfo;

std::string fixedText(const char* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

std::vector<std::string> splitSubCategories(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t bar = text.find('|', start);
        const size_t end = bar == std::string::npos ? text.size() : bar;
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Json describe(const Tolvane::Host::Module& module, const std::string& bundleName)
{
    const PFactoryInfo factory = module.getFactoryInfo();
    const std::string vendor = fixedText(factory.vendor, sizeof(factory.vendor));
    const auto classes = module.getClasses();

    // The module's version is its audio class's: the factory has no version of its own.
    std::string version;
    for (const auto& c : classes)
        if (version.empty() && c.category == kVstAudioEffectClass)
            version = c.version;

    Json info;
    info["Name"] = bundleName;
    info["Version"] = version;
    info["Factory Info"] = {
        {"Vendor", vendor},
        {"URL", fixedText(factory.url, sizeof(factory.url))},
        {"E-Mail", fixedText(factory.email, sizeof(factory.email))},
        {"Flags",
         {{"Unicode", (factory.flags & PFactoryInfo::kUnicode) != 0},
          {"Classes Discardable", (factory.flags & PFactoryInfo::kClassesDiscardable) != 0},
          {"Component Non Discardable", (factory.flags & PFactoryInfo::kComponentNonDiscardable) != 0}}}};
    info["Compatibility"] = Json::array();
    Json list = Json::array();
    for (const auto& c : classes) {
        list.push_back({{"CID", c.cidText},
                        {"Category", c.category},
                        {"Name", c.name},
                        // An empty class vendor means the factory's.
                        {"Vendor", c.vendor.empty() ? vendor : c.vendor},
                        {"Version", c.version},
                        {"SDKVersion", c.sdkVersion},
                        {"Sub Categories", splitSubCategories(c.subCategories)},
                        {"Class Flags", c.classFlags},
                        {"Cardinality", c.cardinality},
                        {"Snapshots", Json::array()}});
    }
    info["Classes"] = list;
    return info;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvane-moduleinfo BUNDLE.vst3 OUT.json\n");
        return 2;
    }
    const fs::path bundle = argv[1];
    const fs::path out = argv[2];
    std::string error;
    const auto module = Tolvane::Host::Module::load(bundle.string(), error);
    if (!module) {
        std::fprintf(stderr, "tolvane-moduleinfo: %s\n", error.c_str());
        return 1;
    }
    const std::string text = describe(*module, bundle.stem().string()).dump(2) + "\n";

    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    const fs::path temporary = out.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.good()) {
            std::fprintf(stderr, "tolvane-moduleinfo: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    fs::rename(temporary, out, ec);
    if (ec) {
        fs::remove(temporary, ec);
        std::fprintf(stderr, "tolvane-moduleinfo: cannot write %s\n", out.string().c_str());
        return 1;
    }
    return 0;
}
