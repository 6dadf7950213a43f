// The Windows module entry: InitDll/ExitDll nesting, and what the load notification records.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "module.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

using EntryProc = bool (*)();

// A copy of a module file in a folder of its own, loaded with LoadLibraryW: a separate
// instance with its own counter, whatever else this program has loaded.
struct LoadedCopy {
    LoadedCopy(const fs::path& source, const std::wstring& folderName)
    {
        folder = fs::temp_directory_path() / folderName;
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        const fs::path file = folder / source.filename();
        fs::copy_file(source, file, fs::copy_options::overwrite_existing);
        handle = LoadLibraryW(file.c_str());
    }
    ~LoadedCopy()
    {
        if (handle)
            FreeLibrary(handle);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    template <typename Proc> Proc find(const char* name) const
    {
        return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }

    fs::path folder;
    HMODULE handle = nullptr;
};

struct ModuleFile {
    const char* name;
    const char* path;
};

const ModuleFile kModules[] = {{"TolvaneFX", TOLVANE_BINARY_PATH}, {"entry probe", TOLVANE_PROBE_PATH}};

TEST(ModuleEntry, InitAndExitNestAndRefuseExitBelowZero)
{
    for (const ModuleFile& module : kModules) {
        SCOPED_TRACE(module.name);
        LoadedCopy copy(module.path, L"tolvane-entry-nesting");
        ASSERT_NE(copy.handle, nullptr);
        const auto initDll = copy.find<EntryProc>("InitDll");
        const auto exitDll = copy.find<EntryProc>("ExitDll");
        ASSERT_TRUE(initDll && exitDll);

        EXPECT_FALSE(exitDll()) << "an exit before any entry";
        EXPECT_TRUE(initDll());
        EXPECT_TRUE(initDll());
        EXPECT_TRUE(exitDll());
        EXPECT_TRUE(exitDll()) << "the exit that brings the counter back to zero";
        EXPECT_FALSE(exitDll()) << "an exit below zero";
        // The refused exit left the counter at zero: one entry and one exit balance again.
        EXPECT_TRUE(initDll());
        EXPECT_TRUE(exitDll());
        EXPECT_FALSE(exitDll());
    }
}

TEST(ModuleEntry, FactoryAfterInitDll)
{
    LoadedCopy copy(TOLVANE_BINARY_PATH, L"tolvane-entry-factory");
    ASSERT_NE(copy.handle, nullptr);
    ASSERT_TRUE(copy.find<EntryProc>("InitDll")());
    using GetFactoryProc = Steinberg::IPluginFactory*(PLUGIN_API*)();
    Steinberg::IPluginFactory* factory = copy.find<GetFactoryProc>("GetPluginFactory")();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 2);
    factory->release();
    EXPECT_TRUE(copy.find<EntryProc>("ExitDll")());
}

TEST(ModuleEntry, LoadNotificationRecordsHandleAndFolder)
{
    // A folder name outside ASCII, so the recorded UTF-8 path is checked too.
    const std::wstring folderName = L"tolvane entry \u00e9\u6f22";
    LoadedCopy copy(TOLVANE_PROBE_PATH, folderName);
    ASSERT_NE(copy.handle, nullptr);
    const auto handle = copy.find<void* (*)()>("TolvaneProbeModuleHandle");
    const auto folder = copy.find<const char* (*)()>("TolvaneProbeModuleFolder");
    ASSERT_TRUE(handle && folder);

    EXPECT_EQ(handle(), static_cast<void*>(copy.handle));
    const fs::path recorded = fs::u8path(folder());
    EXPECT_EQ(recorded.filename().wstring(), folderName) << folder();
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(recorded, copy.folder, ec)) << folder();
}

TEST(ModuleEntry, HostLoadsABundleByARelativePath)
{
    const fs::path bundle(TOLVANE_BUNDLE_PATH);
    const fs::path previous = fs::current_path();
    fs::current_path(bundle.parent_path());
    std::string error;
    auto module = Host::Module::load(bundle.filename().string(), error);
    fs::current_path(previous);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->getClasses().size(), 2u);
}

} // namespace
} // namespace Tolvane::Test
