#pragma once

// Runs the built `tolvane` binary (TOLVANE_CLI_PATH) through a shell, as a user runs it.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Tolvane::Test {

struct CliResult {
    int status = -1;
    std::string output; // stdout and stderr together
};

// `environment` goes before the program ("HOME=/tmp/x").
inline CliResult runCli(const std::string& arguments, const std::string& environment = "")
{
    CliResult result;
    const std::string command =
        (environment.empty() ? "" : "env " + environment + " ") + TOLVANE_CLI_PATH + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

} // namespace Tolvane::Test
