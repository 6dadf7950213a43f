#pragma once

// Loads a VST 3 module the way a DAW does: bundle folder to binary, the platform's loader,
// the module entry, then GetPluginFactory. The module stays loaded while this object lives.

#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace Tolvane::Host {

struct ClassDescription {
    Steinberg::TUID cid{};
    std::string cidText; // 32 hexadecimal digits, the SDK's text form
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    Steinberg::int32 cardinality = 0;
    Steinberg::uint32 classFlags = 0;
};

class Module {
  public:
    // Loads a bundle folder (or a module binary given directly). Null, with `error` set, when
    // the file is missing, will not load or is not a VST 3 module.
    static std::unique_ptr<Module> load(const std::string& path, std::string& error);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory* getFactory() const { return factory; }
    const std::string& getBinaryPath() const { return binaryPath; }
    Steinberg::PFactoryInfo getFactoryInfo() const;
    std::vector<ClassDescription> getClasses() const;
    // The first class of the given category ("Audio Module Class" for effects), if any.
    bool findClass(const std::string& category, ClassDescription& found) const;

  private:
    Module() = default;

    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    std::string binaryPath;
    bool entered = false;
};

// The binary inside a bundle for this platform; a path that is not a folder is returned as is.
std::string moduleBinaryPath(const std::string& bundlePath);

} // namespace Tolvane::Host
