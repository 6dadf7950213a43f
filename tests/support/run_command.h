#pragma once

// Runs a shell command line and collects what it prints (standard error too when the line
// says 2>&1) and its exit code.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace Tolvane::Test {

struct CommandResult {
    int exitCode = -1; // -1: it could not start, or a signal ended it
    std::string output;
};

inline CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace Tolvane::Test
