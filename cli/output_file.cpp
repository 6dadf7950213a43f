#include "output_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Tolvane::Cli {

namespace fs = std::filesystem;

namespace {

// The temporary files an interrupt removes. A handler may only call async-signal-safe
// functions, so each path is copied here beforehand, into a slot that a handler reads without
// locks: free, being filled, or holding a path.
constexpr size_t kSlots = 256;
constexpr size_t kPathBytes = 4096;
enum SlotState : int { kFree = 0, kFilling = 1, kHolding = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};
std::array<Slot, kSlots> slots;
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<int> requestedExit{0};
std::atomic<unsigned> temporaryCount{0};

int claimSlot(const std::string& path)
{
    if (path.size() >= kPathBytes)
        return -1;
    for (size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(kHolding);
            return static_cast<int>(i);
        }
    }
    return -1; // more temporary files than slots: this one is not removed by an interrupt
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        slots[static_cast<size_t>(slot)].state.store(kFree);
}

#if defined(_WIN32)

BOOL WINAPI onConsoleEvent(DWORD event)
{
    requestedExit.store(event == CTRL_C_EVENT ? 130 : 143);
    // Closing the console ends the process once this handler returns: the render gets a moment
    // to notice, remove its file and end on its own.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

#else

extern "C" void onSignal(int signal)
{
    for (Slot& slot : slots)
        if (slot.state.load() == kHolding)
            unlink(slot.path);
    _exit(128 + signal);
}

#endif

// Moves `from` to `to` unless `to` exists, in one step.
bool renameNoReplace(const std::string& from, const std::string& to, bool& existed)
{
    existed = false;
#if defined(_WIN32)
    if (MoveFileExW(fs::path(from).c_str(), fs::path(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    existed = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return false;
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        existed = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EPERM)
        return false;
#endif
    // A file system without renameat2: a hard link fails where the name exists.
    if (link(from.c_str(), to.c_str()) != 0) {
        existed = errno == EEXIST;
        return false;
    }
    unlink(from.c_str());
    return true;
#endif
}

} // namespace

std::string resolveOutputPath(const std::string& path)
{
    fs::path resolved(path);
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(resolved, ec); ++hops) {
        const fs::path target = fs::read_symlink(resolved, ec);
        if (ec)
            break;
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    return resolved.lexically_normal().string();
}

namespace {

// A temporary file's name beside `target`: this prefix, the process and a count, then kTmpSuffix.
std::string temporaryPrefix(const fs::path& target)
{
    return "." + target.filename().string() + ".tolvane-";
}
constexpr const char* kTmpSuffix = ".tmp";

} // namespace

void removeStrayTemporaries(const std::vector<std::string>& finalPaths)
{
    std::map<fs::path, std::vector<std::string>> prefixes; // by folder
    for (const std::string& path : finalPaths)
        prefixes[fs::path(path).parent_path()].push_back(temporaryPrefix(path));
    const std::string suffix = kTmpSuffix;
    for (const auto& [folder, names] : prefixes) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
            const std::string name = entry.path().filename().string();
            const bool temporary = name.size() > suffix.size() &&
                                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                                   std::any_of(names.begin(), names.end(),
                                               [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
            if (temporary)
                fs::remove(entry.path(), ec);
        }
    }
}

TemporaryFile::TemporaryFile(const std::string& path) : finalPath(path)
{
    const fs::path target(path);
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    std::string name = temporaryPrefix(target) + std::to_string(process);
    const unsigned count = temporaryCount.fetch_add(1);
    if (count > 0)
        name += "-" + std::to_string(count);
    name += kTmpSuffix;
    temporaryPath = (target.parent_path() / name).string();
    slot = claimSlot(temporaryPath);
}

TemporaryFile::~TemporaryFile()
{
    if (!committed) {
        std::error_code ec;
        fs::remove(temporaryPath, ec);
    }
    releaseSlot(slot);
}

bool TemporaryFile::commit(bool noClobber, std::string& error)
{
    std::error_code ec;
#if !defined(_WIN32)
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (!noClobber && stat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        chmod(temporaryPath.c_str(), existing.st_mode & 07777);
#endif
    if (noClobber) {
        bool existed = false;
        if (!renameNoReplace(temporaryPath, finalPath, existed)) {
            error = existed ? finalPath + " exists and --no-clobber keeps it; nothing was written"
                            : "cannot move the result to " + finalPath + ": " + std::strerror(errno);
            return false;
        }
    } else {
        fs::rename(temporaryPath, finalPath, ec);
        if (ec) {
            error = "cannot move the result to " + finalPath + ": " + ec.message();
            return false;
        }
    }
    committed = true;
    releaseSlot(slot);
    slot = -1;
    return true;
}

SpoolFile::SpoolFile(const std::string& finalPath, int32_t channelCount) : temporary(finalPath), channels(channelCount)
{
#if defined(_WIN32)
    file = _wfopen(fs::path(temporary.path()).c_str(), L"w+b");
#else
    file = std::fopen(temporary.path().c_str(), "w+b");
#endif
    if (!file)
        openErrno = errno;
}

SpoolFile::~SpoolFile()
{
    if (file)
        std::fclose(file); // before the temporary file is removed: Windows removes no open file
}

bool SpoolFile::write(const float* interleaved, int64_t frames, std::string& error)
{
    const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (!file || std::fwrite(interleaved, sizeof(float), count, file) != count) {
        error = "cannot write " + temporary.path() + ": " + std::strerror(file ? errno : openErrno);
        return false;
    }
    return true;
}

bool SpoolFile::rewind(std::string& error)
{
    if (!file || std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        error = "cannot read back " + temporary.path() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int64_t SpoolFile::read(float* interleaved, int64_t frames)
{
    const size_t got =
        std::fread(interleaved, sizeof(float) * static_cast<size_t>(channels), static_cast<size_t>(frames), file);
    return got == 0 && std::ferror(file) ? -1 : static_cast<int64_t>(got);
}

void installInterruptHandlers()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int interruptRequested()
{
    return requestedExit.load(std::memory_order_relaxed);
}

} // namespace Tolvane::Cli
