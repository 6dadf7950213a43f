#pragma once

// Runs the built `tolvane` binary (TOLVANE_CLI_PATH) through a shell, as a user runs it.

#include <filesystem>
#include <string>

#include "../support/run_command.h"
#include "../support/temporary_folder.h"

namespace Tolvane::Test {

struct CliResult {
    int status = -1;
    std::string output; // stdout and stderr together
};

// `environment` goes before the program ("HOME=/tmp/x").
inline CliResult runCli(const std::string& arguments, const std::string& environment = "")
{
    const CommandResult result = runCommand((environment.empty() ? "" : "env " + environment + " ") + TOLVANE_CLI_PATH +
                                            " " + arguments + " 2>&1");
    return {result.exitCode, result.output};
}

inline std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// A fresh folder under the system's temporary folder, removed with everything in it.
using ScratchFolder = TemporaryFolder;

} // namespace Tolvane::Test
