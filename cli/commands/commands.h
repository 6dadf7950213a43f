// The commands of tolvane, one file each: every add...Command adds its command and options to
// the program's command line, bound to `options`, and returns what runs when it is chosen.

#pragma once

#include <vector>

#include "command_support.h"

namespace Tolvane::Cli {

Command addRenderCommand(CLI::App& app, Options& options);
Command addParamsCommand(CLI::App& app, Options& options);
// preset save, preset show and preset list, in that order.
std::vector<Command> addPresetCommands(CLI::App& app, Options& options);
Command addPlotCommand(CLI::App& app, Options& options);
Command addDemoCommand(CLI::App& app, Options& options);
Command addAnalyzeCommand(CLI::App& app, Options& options);

} // namespace Tolvane::Cli
