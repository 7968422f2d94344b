// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

namespace cli {

namespace {

constexpr std::string_view IntoOption = "--into";

} // namespace

Options ParseCommandLine(std::span<const std::string> args) {
    Options options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is a file name, as for most tools.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = Action::Version;
            return options;
        } else if (arg == "--image") {
            options.kind = InputKind::Picture;
        } else if (arg == "--force") {
            options.existing = Existing::Replace;
        } else if (arg == IntoOption || arg.starts_with(std::string(IntoOption) + "=")) {
            if (options.into)
                throw UsageError("--into given twice");
            if (arg.size() > IntoOption.size()) {
                options.into = arg.substr(IntoOption.size() + 1);
            } else if (i + 1 < args.size()) {
                options.into = args[++i];
            } else {
                throw UsageError("--into needs a folder");
            }
            if (options.into->empty())
                throw UsageError("--into needs a folder");
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }

    if (options.into) {
        if (operands.empty())
            throw UsageError("no input files");
        options.inputs = std::move(operands);
    } else {
        if (operands.size() < 2)
            throw UsageError(operands.empty() ? "no input file" : "no output file");
        if (operands.size() > 2)
            throw UsageError("more than one input needs --into DIR");
        if (operands[1].empty())
            throw UsageError("empty output file name");
        options.inputs = {operands[0]};
        options.output = operands[1];
    }
    return options;
}

std::string UsageText() {
    return "Usage: glyphgrab-export [--image] FILE OUTPUT\n"
           "       glyphgrab-export [--image] [--force] INPUT... --into DIR\n"
           "\n"
           "Saves the desktop's icon for each FILE as a 32 x 32, 256-colour icon in which the\n"
           "background grey (197, 197, 197) is transparent, exactly as Glyphgrab's Save does.\n"
           "\n"
           "  --image       take the picture in each file (PNG, SVG, ICO, ...) instead, fitted\n"
           "                into 32 x 32 with its aspect ratio kept and centred\n"
           "  --into DIR    write DIR/NAME.ico for each input, NAME being its file name without\n"
           "                the last extension; a name already taken gets a number (NAME-2.ico)\n"
           "  --force       with --into: replace files that were in DIR before, instead of\n"
           "                numbering the new ones\n"
           "  --            end of options: what follows are file names\n"
           "  -h, --help    show this text\n"
           "  --version     show the version\n"
           "\n"
           "Exit status: 0 when every icon was written, 1 when some input failed, 2 for a usage\n"
           "error.\n";
}

} // namespace cli
