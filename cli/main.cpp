// tolvane: renders audio files through the plug-in (or any VST 3 effect) from a terminal.
//
// The command line is parsed with CLI11: each command declares the options it takes, so an
// option another command takes is refused with a message rather than ignored. Each command
// lives in commands/, its options beside what it does; this file parses and dispatches.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "output_file.h"

using namespace Tolvane::Cli;

namespace {

const char* const kDescription =
    "tolvane: run audio through the Tolvane FX plug-in (or another VST 3 effect) without a DAW";

const char* const kMainFooter = R"(Examples:
  tolvane demo
  tolvane render vocal.wav vocal-fx.wav --set "Delay Mix=35%" --set "Delay Time=250 ms"
  tolvane render drums.flac out.wav --set "FX Chain 3=Reverb" --set "FX Chain 13=Empty" --set "Reverb Mix=30%"
  tolvane render vocal.wav vocal-fx.wav --preset "Vocal - Slapback"

tolvane COMMAND --help lists the options of one command.)";

// Every command of the program, with its options bound to `options`.
struct CommandLine {
    CLI::App app{kDescription, "tolvane"};
    std::vector<Command> commands;

    explicit CommandLine(Options& options)
    {
        // Before the commands: each takes the formatter and the help flag it is made with.
        auto formatter = std::make_shared<HelpFormatter>();
        formatter->column_width(28);
        app.formatter(formatter);
        app.require_subcommand(1);
        app.set_help_flag("-h,--help", "print this help and exit");
        app.set_version_flag("--version", std::string("tolvane ") + TOLVANE_VERSION, "print the version and exit");
        app.set_help_all_flag("--help-all", "print the help of every command and exit");

        commands.push_back(addRenderCommand(app, options));
        commands.push_back(addParamsCommand(app, options));
        for (const Command& command : addPresetCommands(app, options))
            commands.push_back(command);
        commands.push_back(addPlotCommand(app, options));
        commands.push_back(addDemoCommand(app, options));
        commands.push_back(addAnalyzeCommand(app, options));

        // Last: commands take their parent's footer when they are made.
        app.footer(kMainFooter);
    }

    // "tolvane render": the command the parse reached, for messages.
    std::string commandName() const
    {
        std::string name = "tolvane";
        for (const CLI::App* command = &app;;) {
            const auto chosen = command->get_subcommands();
            if (chosen.empty())
                return name;
            command = chosen.front();
            name += " " + command->get_name();
        }
    }
};

// A refused command line: CLI11's reason, with the command whose help lists what it takes.
int usageError(const CommandLine& commandLine, const CLI::ParseError& error, int argc, char** argv)
{
    const std::string command = commandLine.commandName();
    if (command == "tolvane") {
        if (argc < 2) {
            std::fputs(commandLine.app.help().c_str(), stderr);
            return kExitUsage;
        }
        const std::string first = argv[1];
        return fail((first[0] == '-' ? "unknown option '" : "unknown command '") + first + "' (see tolvane --help)",
                    kExitUsage);
    }
    // The words CLI11 could not place: an option this command does not take, a file name too
    // many, or a command that does not exist.
    std::vector<std::string> extras;
    const CLI::App* deepest = &commandLine.app;
    for (const CLI::App* c = &commandLine.app; c;) {
        for (const auto& word : c->remaining())
            extras.push_back(word);
        deepest = c;
        const auto chosen = c->get_subcommands();
        c = chosen.empty() ? nullptr : chosen.front();
    }
    std::string message = error.what();
    if (message == "A subcommand is required") {
        // "save, show or list"
        const auto subcommands = deepest->get_subcommands({});
        std::string names;
        for (size_t i = 0; i < subcommands.size(); ++i)
            names += (i == 0 ? "" : i + 1 == subcommands.size() ? " or " : ", ") + subcommands[i]->get_name();
        message = extras.empty() || extras.front()[0] == '-'
                      ? command.substr(8) + " needs a command: " + names
                      : "unknown command '" + command.substr(8) + " " + extras.front() + "' (" + command.substr(8) +
                            " takes " + names + ")";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const auto option = std::find_if(extras.begin(), extras.end(),
                                         [](const std::string& word) { return word.size() > 1 && word[0] == '-'; });
        if (option != extras.end())
            message = command.substr(8) + " does not take " + option->substr(0, option->find('='));
        else if (!extras.empty())
            message = command.substr(8) + " takes no more file names ('" + extras.front() + "' is one too many)";
    }
    return fail(message + " (see " + command + " --help)", kExitUsage);
}

} // namespace

int main(int argc, char** argv)
{
    installInterruptHandlers();
    Options options;
    CommandLine commandLine(options);
    try {
        commandLine.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) // --help
            return commandLine.app.exit(error);
        return usageError(commandLine, error, argc, argv);
    }

    try {
        for (const Command& command : commandLine.commands)
            if (command.app->parsed())
                return command.run(options);
    } catch (const std::exception& e) {
        return fail(std::string("unexpected error: ") + e.what());
    }
    return fail("no command (see tolvane --help)", kExitUsage);
}
