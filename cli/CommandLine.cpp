// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "formats/ModernIcon.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

namespace cli {

namespace {

constexpr std::string_view IntoOption = "--into";
constexpr std::string_view SizesOption = "--sizes";
constexpr std::string_view IconOption = "--icon";

// The Windows icon-location rule: N, the N-th group, or -ID, the group with resource id ID.
formats::IconChoice ParseIconChoice(const std::string& text) {
    const auto bad = [&text] {
        return UsageError("bad icon '" + text +
                          "': give N for the N-th icon (0 is the first) or -ID for "
                          "the one with resource id ID, from 0 to " +
                          std::to_string(formats::MaxIconChoice));
    };
    const bool byId = text.starts_with('-');
    const std::string digits = byId ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        throw bad();
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || stop != digits.data() + digits.size() || value > formats::MaxIconChoice)
        throw bad();
    // "-0" is the first icon, as on Windows.
    return byId && value != 0 ? formats::IconChoice::Id(value) : formats::IconChoice::Index(value);
}

// "16,24,32": each from 1 to 1024, held to its format's range once every option is known; given out
// of order or twice, each size is written once.
std::vector<int> ParseSizes(const std::string& list) {
    const auto bad = [&list](const std::string& why) {
        return UsageError("bad size list '" + list + "': " + why);
    };
    std::vector<int> sizes;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        if (item.empty())
            throw bad("an empty size");
        if (item.find_first_not_of("0123456789") != std::string::npos)
            throw bad("'" + item + "' is not a number");
        int size = 0;
        const auto [stop, error] = std::from_chars(item.data(), item.data() + item.size(), size);
        if (error != std::errc{} || stop != item.data() + item.size() || size < 1 || size > MaxPictureSize)
            throw bad("sizes run from 1 to 256 (to 1024 with --icns or --png)");
        sizes.push_back(size);
        at = end + 1;
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// After a bare --sizes, a word starting with a digit is taken for its list, so a mistyped one is
// reported rather than read as a file name.
bool LooksLikeSizes(const std::string& arg) {
    return !arg.empty() && arg[0] >= '0' && arg[0] <= '9';
}

std::string SizeText(const std::vector<int>& sizes) {
    std::string text;
    for (const int size : sizes)
        text += (text.empty() ? "" : ",") + std::to_string(size);
    return text;
}

// The list against what the output holds, with the defaults of each form filled in.
void SettleSizes(Options& options, bool bare) {
    switch (options.format) {
    case Format::Ico:
        if (!options.sizes.empty() && options.sizes.back() > formats::kModernIconMaxSize)
            throw UsageError("bad size list '" + SizeText(options.sizes) +
                             "': sizes run from 1 to 256 (to 1024 with --icns or --png)");
        break;
    case Format::Icns:
        if (options.sizes.empty() || bare) {
            options.sizes.assign(std::begin(DefaultMacSizes), std::end(DefaultMacSizes));
            break;
        }
        for (const int size : options.sizes)
            if (std::find(std::begin(DefaultMacSizes), std::end(DefaultMacSizes), size) ==
                std::end(DefaultMacSizes))
                throw UsageError("bad size list '" + SizeText(options.sizes) +
                                 "': an .icns file has no place for " + std::to_string(size) +
                                 "; it holds 16, 32, 64, 128, 256, 512 and 1024");
        break;
    case Format::Png:
        if (options.sizes.empty())
            options.sizes = {DefaultPngSize};
        break;
    }
    if (options.png256) {
        if (options.format != Format::Ico || options.sizes.empty())
            throw UsageError("--png-256 is for the multi-size .ico of --sizes");
        if (options.sizes.back() != formats::kModernIconMaxSize)
            throw UsageError("--png-256 needs 256 among the sizes");
    }
}

} // namespace

std::string IconChoiceText(formats::IconChoice choice) {
    std::string text(choice.by == formats::IconChoice::By::Id ? 1 : 0, '-');
    text += std::to_string(choice.value);
    return text;
}

Options ParseCommandLine(std::span<const std::string> args) {
    Options options;
    std::vector<std::string> operands;
    bool list = false;
    bool bareSizes = false;
    bool optionsEnded = false;
    const auto setFormat = [&options](Format format) {
        if (options.format == format)
            throw UsageError(format == Format::Icns ? "--icns given twice" : "--png given twice");
        if (options.format != Format::Ico)
            throw UsageError("--icns and --png: one output form at a time");
        options.format = format;
    };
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
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--icns") {
            setFormat(Format::Icns);
        } else if (arg == "--png") {
            setFormat(Format::Png);
        } else if (arg == "--png-256") {
            options.png256 = true;
        } else if (arg == IconOption || arg.starts_with(std::string(IconOption) + "=")) {
            if (options.icon)
                throw UsageError("--icon given twice");
            // The next word is the choice even when it starts with a dash: "--icon -101".
            if (arg.size() > IconOption.size())
                options.icon = ParseIconChoice(arg.substr(IconOption.size() + 1));
            else if (i + 1 < args.size())
                options.icon = ParseIconChoice(args[++i]);
            else
                throw UsageError("--icon needs N or -ID");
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
        } else if (arg == SizesOption || arg.starts_with(std::string(SizesOption) + "=")) {
            if (!options.sizes.empty())
                throw UsageError("--sizes given twice");
            if (arg.size() > SizesOption.size())
                options.sizes = ParseSizes(arg.substr(SizesOption.size() + 1));
            else if (i + 1 < args.size() && LooksLikeSizes(args[i + 1]))
                options.sizes = ParseSizes(args[++i]);
            else {
                options.sizes.assign(std::begin(DefaultSizes), std::end(DefaultSizes));
                bareSizes = true;
            }
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }

    if (options.icon && options.kind == InputKind::Picture)
        throw UsageError("--icon chooses among a file's own icons, not with --image");
    if (list) {
        if (options.into || !options.sizes.empty() || options.kind == InputKind::Picture ||
            options.existing == Existing::Replace || options.format != Format::Ico || options.png256)
            throw UsageError("--list writes no icons: it takes only --icon and files");
        if (operands.empty())
            throw UsageError("no input files");
        options.action = Action::List;
        options.inputs = std::move(operands);
        return options;
    }
    SettleSizes(options, bareSizes);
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
    return "Usage: glyphgrab-export [OPTION]... FILE OUTPUT\n"
           "       glyphgrab-export [OPTION]... INPUT... --into DIR\n"
           "       glyphgrab-export --list [--icon N] FILE...\n"
           "\n"
           "Saves the desktop's icon for each FILE as a 32 x 32, 256-colour icon in which the\n"
           "background grey (197, 197, 197) is transparent, exactly as Glyphgrab's Save does;\n"
           "with --sizes, as a multi-size icon with an alpha channel.\n"
           "\n"
           "  --image       take the picture in each file (PNG, SVG, ICO, ...) instead, fitted\n"
           "                into 32 x 32 with its aspect ratio kept and centred\n"
           "  --into DIR    write DIR/NAME.ico for each input, NAME being its file name without\n"
           "                the last extension; a name already taken gets a number (NAME-2.ico)\n"
           "  --force       with --into: replace files that were in DIR before, instead of\n"
           "                numbering the new ones\n"
           "  --sizes LIST  write a modern icon instead: one image per size in LIST (1 to 256,\n"
           "                to 1024 with --icns or --png; comma-separated; 16,24,32,48,256 when\n"
           "                no list follows), each drawn at its size, with full transparency\n"
           "                and no colour key\n"
           "  --png-256     with --sizes: the 256 entry as a PNG, a tenth of the bytes, for\n"
           "                Windows resource files (GTK's loader cannot read it)\n"
           "  --icns        write a macOS icon, NAME.icns: sizes 16, 32, 64, 128, 256, 512 and\n"
           "                1024 (or those of --sizes), in the entries Apple's iconutil writes\n"
           "  --png         write a PNG (256 x 256, or the one size of --sizes); with several\n"
           "                sizes, OUTPUT (or DIR) becomes an icon theme's folders:\n"
           "                SIZExSIZE/apps/NAME.png for each, scalable/apps/NAME.svg for an SVG\n"
           "  --icon N      use the file's own icon N (0 is the first, the one shown by\n"
           "                default) or, as -ID, the one with resource id ID; a file\n"
           "                without it fails\n"
           "  --list        print each FILE's icons and their images, tab-separated\n"
           "  --            end of options: what follows are file names\n"
           "  -h, --help    show this text\n"
           "  --version     show the version\n"
           "\n"
           "Exit status: 0 when every icon was written, 1 when some input failed, 2 for a usage\n"
           "error.\n";
}

} // namespace cli
