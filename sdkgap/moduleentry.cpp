#include "moduleentry.h"

#include "pluginterfaces/base/fplatform.h"

#if SMTG_OS_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Steinberg {

namespace {

int moduleCounter = 0;
void* gModuleHandle = nullptr;

std::string& folder()
{
    static std::string path;
    return path;
}

std::string folderOf(const std::string& file)
{
    const size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

} // namespace

void* moduleHandle()
{
    return gModuleHandle;
}

const std::string& moduleFolder()
{
    return folder();
}

bool InitModule()
{
    return true;
}

bool DeinitModule()
{
    return true;
}

} // namespace Steinberg

#if SMTG_OS_WINDOWS

namespace Steinberg {
namespace {

// The module file's full path as UTF-8; the buffer grows past MAX_PATH for long paths.
std::string modulePath(HINSTANCE instance)
{
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(instance, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0)
            return {};
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        if (wide.size() >= 32768)
            return {};
        wide.resize(wide.size() * 2);
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes, nullptr,
                            nullptr);
    return utf8;
}

} // namespace
} // namespace Steinberg

// The load notification: records the module handle and the folder of the module file.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInst, DWORD dwReason, LPVOID /*lpvReserved*/)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        Steinberg::gModuleHandle = hInst;
        Steinberg::folder() = Steinberg::folderOf(Steinberg::modulePath(hInst));
    }
    return TRUE;
}

extern "C" {

SMTG_EXPORT_SYMBOL bool InitDll()
{
    if (++Steinberg::moduleCounter == 1)
        return Steinberg::InitModule();
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll()
{
    // An exit without a matching entry is refused and leaves the counter at zero, so a
    // later entry still initialises the module.
    if (Steinberg::moduleCounter <= 0)
        return false;
    if (--Steinberg::moduleCounter == 0)
        return Steinberg::DeinitModule();
    return true;
}

} // extern "C"

#else

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
{
    if (++Steinberg::moduleCounter != 1)
        return true;
    Steinberg::gModuleHandle = sharedLibraryHandle;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleEntry), &info) != 0 && info.dli_fname)
        Steinberg::folder() = Steinberg::folderOf(info.dli_fname);
    return Steinberg::InitModule();
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    if (Steinberg::moduleCounter <= 0)
        return false;
    if (--Steinberg::moduleCounter == 0) {
        Steinberg::gModuleHandle = nullptr;
        return Steinberg::DeinitModule();
    }
    return true;
}

} // extern "C"

#endif
