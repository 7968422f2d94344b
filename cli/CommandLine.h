// SPDX-License-Identifier: MIT
// glyphgrab-export's arguments, read as getopt_long reads them: options may come before, between or
// after the inputs, a long option may be shortened to any unambiguous prefix, short options may be
// grouped (-if), and "--" ends them, so a file whose name starts with a dash can be given after it.
// A lone "-" is standard input or output.
#pragma once

#include "formats/IconGroups.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr std::string_view ProgramName = "glyphgrab-export";

enum class Action { Export, List, Help, Version };

enum class InputKind {
    File,    // the desktop's icon for the file, as Browse shows it
    Picture, // the picture in the file, fitted into 32 x 32
};

enum class Existing {
    KeepAside, // a file already in DIR keeps its name; the new icon takes a numbered suffix
    Replace,   // --force
    Skip,      // --skip-existing: an input whose name is taken in DIR (or OUTPUT there) is skipped
};

// "-": standard input as an --image input, standard output as OUTPUT.
inline constexpr std::string_view StandardStream = "-";

// An input read from standard input rather than opened: "-", and "/dev/stdin", which names a pipe
// the picture worker could not be handed.
bool IsStandardInput(std::string_view input);

// What an input becomes.
enum class Format {
    Ico,  // the fixed 32 x 32 icon, or with --sizes the modern one
    Icns, // --icns
    Png,  // --png: one picture, or an icon theme's size folders for several sizes
};

// --sizes without a list.
inline constexpr int DefaultSizes[] = {16, 24, 32, 48, 256};
// --icns without a list: every size an .icns file holds, each in the entries Apple's iconutil writes.
inline constexpr int DefaultMacSizes[] = {16, 32, 64, 128, 256, 512, 1024};
// --png without --sizes.
inline constexpr int DefaultPngSize = 256;
// The largest size of --icns and --png; an .ico stops at 256.
inline constexpr int MaxPictureSize = 1024;

struct Options {
    Action action = Action::Export;
    InputKind kind = InputKind::File;
    Existing existing = Existing::KeepAside;
    std::vector<std::string> inputs; // the bytes as given
    std::string output;              // FILE OUTPUT mode
    std::optional<std::string> into; // --into DIR mode
    std::vector<int> sizes;          // --sizes: ascending, each once; empty for the fixed 32 x 32 icon
    Format format = Format::Ico;
    bool png256 = false; // --png-256: the modern icon's 256 entry as a PNG
    // --icon: which of each file's own icons, and none other in its place.
    std::optional<formats::IconChoice> icon;
};

// "2", "-101": how --icon spells the choice.
std::string IconChoiceText(formats::IconChoice choice);

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args without the program name. Throws UsageError.
Options ParseCommandLine(std::span<const std::string> args);

// The text of --help, every line within 79 columns.
std::string UsageText();

// The text of --version.
std::string VersionText();

// The line that follows a usage error's message.
std::string TryHelpLine();

} // namespace cli
