/*
 * Finds the binary inside a VST 3 bundle, loads it, runs the module's entry function and fetches
 * its plug-in factory, then describes the classes that factory offers. Module::load fills a Module
 * step by step and returns null as soon as a step fails; the destructor undoes just the steps that
 * were reached, going by which of library, entered and factory are set. The platform's loader sits
 * behind openLibrary, findSymbol and closeLibrary, so the later steps differ by platform only in
 * the module's entry and exit functions.
 */
#include "module.h"

#include <cstring>
#include <filesystem>

#include "pluginterfaces/base/funknown.h"

#if SMTG_OS_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Tolvane::Host {

using namespace Steinberg;
namespace fs = std::filesystem;

namespace {

using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();
using EntryProc = bool (*)(void*);
using InitProc = bool (*)();
using ExitProc = bool (*)();

#if SMTG_OS_WINDOWS
constexpr const char* kArchFolder = "x86_64-win";
constexpr const char* kBinarySuffix = ".vst3";

void* openLibrary(const std::string& path, std::string& error)
{
    // A full path, so a relative one never goes through the DLL search order, and the
    // module's own dependencies are looked for beside it. The narrow path converts as in
    // every other std::filesystem call here, so the file found is the file loaded.
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec)
        full = fs::path(path);
    HMODULE handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle)
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(handle);
}
void* findSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
// The folder of this program's own processor: a host loads modules built for it alone.
#if defined(__aarch64__)
constexpr const char* kArchFolder = "aarch64-linux";
#else
constexpr const char* kArchFolder = "x86_64-linux";
#endif
constexpr const char* kBinarySuffix = ".so";

void* openLibrary(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at its first
    // call. RTLD_LOCAL keeps the module's symbols from satisfying references in libraries loaded
    // later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        error = message ? message : ("cannot load " + path);
    }
    return handle;
}
void* findSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}
void closeLibrary(void* library)
{
    dlclose(library);
}
#endif

// The factory's text fields have a fixed size and may be filled to the last character without a
// terminator, so the field's size bounds the search for the end.
std::string text(const char8* chars, size_t size)
{
    return std::string(chars, strnlen(chars, size));
}

} // namespace

std::string moduleBinaryPath(const std::string& bundlePath)
{
    std::error_code ec;
    const fs::path bundle(bundlePath);
    if (!fs::is_directory(bundle, ec))
        return bundlePath;
    fs::path name = bundle.filename();
    // With a trailing slash, as in Gain.vst3/, filename() is empty and the folder's name is the
    // last part of the parent path.
    if (name.empty())
        name = bundle.parent_path().filename();
    return (bundle / "Contents" / kArchFolder / (name.stem().string() + kBinarySuffix)).string();
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        error = "no such module: " + path;
        return nullptr;
    }
    const std::string binary = moduleBinaryPath(path);
    if (!fs::is_regular_file(binary, ec)) {
        error = "not a VST 3 module for this platform: " + path + " (no " + binary + ")";
        return nullptr;
    }

    // From here on the destructor cleans up after each early return, so each member is set as soon
    // as its step succeeds.
    std::unique_ptr<Module> module(new Module);
    module->binaryPath = binary;
    module->library = openLibrary(binary, error);
    if (!module->library)
        return nullptr;

#if SMTG_OS_WINDOWS
    auto init = reinterpret_cast<InitProc>(findSymbol(module->library, "InitDll"));
    // InitDll is optional: a module without it still loads, but entered stays false and ExitDll is
    // not called either.
    if (init && !init()) {
        error = "the module's InitDll failed: " + binary;
        return nullptr;
    }
    module->entered = init != nullptr;
#else
    auto entry = reinterpret_cast<EntryProc>(findSymbol(module->library, "ModuleEntry"));
    if (!entry) {
        error = "not a VST 3 module (no ModuleEntry): " + binary;
        return nullptr;
    }
    if (!entry(module->library)) {
        error = "the module's ModuleEntry failed: " + binary;
        return nullptr;
    }
    module->entered = true;
#endif

    auto getFactory = reinterpret_cast<GetFactoryProc>(findSymbol(module->library, "GetPluginFactory"));
    if (!getFactory) {
        error = "not a VST 3 module (no GetPluginFactory): " + binary;
        return nullptr;
    }
    module->factory = getFactory();
    if (!module->factory) {
        error = "the module returned no factory: " + binary;
        return nullptr;
    }
    return module;
}

// Goes backwards through load. The factory's code lives in the library, so it is released before
// the exit function runs and before the library is unloaded.
Module::~Module()
{
    if (factory)
        factory->release();
    if (library) {
        // The exit function is called only to balance an entry function that succeeded.
        if (entered) {
#if SMTG_OS_WINDOWS
            if (auto exitProc = reinterpret_cast<ExitProc>(findSymbol(library, "ExitDll")))
                exitProc();
#else
            if (auto exitProc = reinterpret_cast<ExitProc>(findSymbol(library, "ModuleExit")))
                exitProc();
#endif
        }
        closeLibrary(library);
    }
}

PFactoryInfo Module::getFactoryInfo() const
{
    PFactoryInfo info;
    // A failed call may have written part of the struct, so a blank one is returned instead.
    if (factory->getFactoryInfo(&info) != kResultOk)
        info = PFactoryInfo();
    return info;
}

// Asks the factory afresh on each call. A class is read through PClassInfo2 where possible, else
// through PClassInfo, which leaves subCategories, vendor, version and sdkVersion empty and
// classFlags 0. A class that answers neither is left out, so positions in the result can differ
// from the factory's indices.
std::vector<ClassDescription> Module::getClasses() const
{
    std::vector<ClassDescription> result;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassDescription description;
        PClassInfo2 info2;
        PClassInfo info;
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            std::memcpy(description.cid, info2.cid, sizeof(TUID));
            description.category = text(info2.category, sizeof(info2.category));
            description.name = text(info2.name, sizeof(info2.name));
            description.subCategories = text(info2.subCategories, sizeof(info2.subCategories));
            description.vendor = text(info2.vendor, sizeof(info2.vendor));
            description.version = text(info2.version, sizeof(info2.version));
            description.sdkVersion = text(info2.sdkVersion, sizeof(info2.sdkVersion));
            description.cardinality = info2.cardinality;
            description.classFlags = info2.classFlags;
        } else if (factory->getClassInfo(i, &info) == kResultOk) {
            std::memcpy(description.cid, info.cid, sizeof(TUID));
            description.category = text(info.category, sizeof(info.category));
            description.name = text(info.name, sizeof(info.name));
            description.cardinality = info.cardinality;
        } else {
            continue;
        }
        char cidText[33] = {};
        FUID::fromTUID(description.cid).toString(cidText);
        description.cidText = cidText;
        result.push_back(description);
    }
    return result;
}

// The category must match exactly; when no class does, the caller's description is left untouched.
bool Module::findClass(const std::string& category, ClassDescription& found) const
{
    for (const ClassDescription& description : getClasses()) {
        if (description.category == category) {
            found = description;
            return true;
        }
    }
    return false;
}

} // namespace Tolvane::Host
