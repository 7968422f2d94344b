// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include "BuildSettings.h"
#include "formats/ModernIcon.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

namespace cli {

namespace {

// One Id per row of kOptions; Apply switches on it to act on an option.
enum class Id { Image, Into, Icon, Icns, Force, SkipExisting, Sizes, Png256, Png, List, Help, Version };

// How Long and Shorts find an option's value.
enum class Argument {
    None,
    Required, // =VALUE or the next word, whatever it starts with ("--icon -101")
    Sizes,    // =LIST, or the next word when it starts with a digit, or none
};

// One option as the parser sees it; Long and Shorts look rows up by name or letter and pass the
// row found to Apply.
struct OptionRow {
    std::string_view name; // without the dashes
    char letter;           // the short form, or 0
    Argument argument;
    Id id;
};

// In the order getopt_long would list them as the candidates of an ambiguous prefix. Short forms
// only where they are what users of cp, install and the like expect: -t for the folder, -f, -n.
constexpr OptionRow kOptions[] = {
    {"image", 'i', Argument::None, Id::Image},  {"into", 't', Argument::Required, Id::Into},
    {"icon", 0, Argument::Required, Id::Icon},  {"icns", 0, Argument::None, Id::Icns},
    {"force", 'f', Argument::None, Id::Force},  {"skip-existing", 'n', Argument::None, Id::SkipExisting},
    {"sizes", 's', Argument::Sizes, Id::Sizes}, {"png-256", 0, Argument::None, Id::Png256},
    {"png", 0, Argument::None, Id::Png},        {"list", 'l', Argument::None, Id::List},
    {"help", 'h', Argument::None, Id::Help},    {"version", 0, Argument::None, Id::Version},
};

// An exact name, else the one option the prefix starts; getopt_long's messages otherwise.
const OptionRow& FindLong(std::string_view name, std::string_view asGiven) {
    // An exact name returns at once, even when it also begins other names: "png" is --png, not
    // ambiguous with png-256. "pn" matches both and throws; "im" matches only image.
    std::vector<const OptionRow*> found;
    for (const OptionRow& option : kOptions) {
        if (option.name == name)
            return option;
        if (option.name.starts_with(name))
            found.push_back(&option);
    }
    if (found.empty())
        throw UsageError("unrecognized option '" + std::string(asGiven) + "'");
    if (found.size() > 1) {
        std::string message = "option '--" + std::string(name) + "' is ambiguous; possibilities:";
        for (const OptionRow* option : found)
            message += " '--" + std::string(option->name) + "'";
        throw UsageError(message);
    }
    return *found.front();
}

const OptionRow* FindShort(char letter) {
    for (const OptionRow& option : kOptions)
        if (option.letter == letter && letter != 0)
            return &option;
    return nullptr;
}

// The Windows icon-location rule: N, the N-th group, or -ID, the group with resource id ID.
formats::IconChoice ParseIconChoice(const std::string& text) {
    const auto bad = [&text] {
        return UsageError("bad icon '" + text +
                          "': give N for the N-th icon (0 is the first) or -ID for "
                          "the one with resource id ID, from 0 to " +
                          std::to_string(formats::MaxIconChoice));
    };
    // "7" gives Index(7) and "-101" gives Id(101). The digit check rejects "", "-", "+3" and "1a"
    // before from_chars runs.
    const bool byId = text.starts_with('-');
    const std::string digits = byId ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        throw bad();
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports result_out_of_range for digit strings too long for 32 bits. The limit
    // test then caps the value at MaxIconChoice.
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
    // Items are split at commas until at passes the end. A trailing comma leaves at equal to the
    // size, so an empty item is read and rejected: "16,", ",16" and "16,,32" all fail.
    for (std::size_t at = 0; at <= list.size();) {
        // find returns npos when no comma is left, and std::min turns that into the end of the
        // list.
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
    // Sorting and removing duplicates turns "32,16,32" into {16, 32}. SettleSizes relies on this
    // order when it takes back() as the largest size.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// After a bare --sizes, a word starting with a digit is taken for its list, so a mistyped one is
// reported rather than read as a file name.
bool LooksLikeSizes(const std::string& arg) {
    // Only the first character is checked, so a word like "16x" is taken as the list and then
    // rejected by ParseSizes.
    return !arg.empty() && arg[0] >= '0' && arg[0] <= '9';
}

// Joins sizes with commas for the error messages. The text shows the sorted list without
// duplicates, not the list as typed.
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
        // The list is sorted, so checking the last size covers every one.
        if (!options.sizes.empty() && options.sizes.back() > formats::kModernIconMaxSize)
            throw UsageError("bad size list '" + SizeText(options.sizes) +
                             "': sizes run from 1 to 256 (to 1024 with --icns or --png)");
        break;
    case Format::Icns:
        // A bare --sizes left the default list from Apply in place; for .icns that list is swapped
        // for DefaultMacSizes, just as it is when no --sizes was given at all.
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
        // With no --sizes, a PNG gets the single size DefaultPngSize.
        if (options.sizes.empty())
            options.sizes = {DefaultPngSize};
        break;
    }
    // This runs after the defaults are filled in, so for an .ico --png-256 still needs a --sizes,
    // bare or with a list. Sizes above kModernIconMaxSize were already refused, so a last size
    // equal to it means it is present.
    if (options.png256) {
        if (options.format != Format::Ico || options.sizes.empty())
            throw UsageError("--png-256 is for the multi-size .ico of --sizes");
        if (options.sizes.back() != formats::kModernIconMaxSize)
            throw UsageError("--png-256 needs 256 among the sizes");
    }
}

} // namespace

std::string IconChoiceText(formats::IconChoice choice) {
    // The reverse of ParseIconChoice: an Id is written with a leading '-' and an Index as its bare
    // number, so Index(0) prints as "0".
    std::string text(choice.by == formats::IconChoice::By::Id ? 1 : 0, '-');
    text += std::to_string(choice.value);
    return text;
}

// Either the StandardStream word or the path /dev/stdin counts as standard input.
bool IsStandardInput(std::string_view input) {
    return input == StandardStream || input == "/dev/stdin";
}

namespace {

class Parser {
public:
    // args_ is only a view: the caller's strings must outlive Parse, as they do in
    // ParseCommandLine, which uses the Parser within the one call.
    explicit Parser(std::span<const std::string> args) : args_(args) {}

    Options Parse() {
        // next_ is shared with Long, Shorts and SizesFollowing, which move it forward when they
        // take the following word as a value.
        for (next_ = 0; next_ < args_.size();) {
            const std::string& arg = args_[next_++];
            // A lone "-" is a stream, named where a file would be.
            if (ended_ || arg.size() < 2 || arg[0] != '-')
                operands_.push_back(arg);
            else if (arg == "--")
                ended_ = true;
            else if (arg[1] == '-')
                Long(arg);
            else
                Shorts(arg);
            // Help and version return at once, so later words are not read, even invalid ones, and
            // no operand checks run.
            if (options_.action == Action::Help || options_.action == Action::Version)
                return options_;
        }
        return Settle();
    }

private:
    // --name, --name=VALUE, or a prefix of either.
    void Long(const std::string& arg) {
        // Only the first '=' splits name from value, so "--into=a=b" names the folder "a=b".
        const std::size_t equals = arg.find('=');
        // Skips the two dashes and stops before any '='.
        const std::string_view name =
            std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionRow& option = FindLong(name, std::string_view(arg).substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (option.argument == Argument::None)
                throw UsageError("option '--" + std::string(option.name) + "' doesn't allow an argument");
            value = arg.substr(equals + 1);
        } else if (option.argument == Argument::Required) {
            // A required value with no '=' takes the next word whatever it is, even "--force".
            if (next_ >= args_.size())
                throw UsageError("option '--" + std::string(option.name) + "' requires an argument");
            value = args_[next_++];
        } else if (option.argument == Argument::Sizes) {
            // "--sizes=" gives an empty value, which ParseSizes rejects as an empty size.
            value = SizesFollowing();
        }
        Apply(option, value);
    }

    // -if, -tDIR, -t DIR, -s16,32: letters grouped, the one taking a value ending the group.
    void Shorts(const std::string& arg) {
        // "-fi" applies both letters. In "-t/out" the rest of the word, "/out", is the value, and
        // in "-ts" that value is "s". A trailing -s looks ahead only for a word that starts with a
        // digit.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionRow* option = FindShort(arg[at]);
            if (option == nullptr)
                throw UsageError(std::string("invalid option -- '") + arg[at] + "'");
            if (option->argument == Argument::None) {
                Apply(*option, std::nullopt);
                continue;
            }
            std::optional<std::string> value;
            if (at + 1 < arg.size())
                value = arg.substr(at + 1);
            else if (option->argument == Argument::Required) {
                if (next_ >= args_.size())
                    throw UsageError(std::string("option requires an argument -- '") + option->letter + "'");
                value = args_[next_++];
            } else {
                value = SizesFollowing();
            }
            Apply(*option, value);
            return;
        }
    }

    std::optional<std::string> SizesFollowing() {
        if (next_ < args_.size() && LooksLikeSizes(args_[next_]))
            return args_[next_++];
        return std::nullopt;
    }

    // Icon and Into dereference value without a check, relying on Argument::Required always
    // supplying one.
    void Apply(const OptionRow& option, const std::optional<std::string>& value) {
        switch (option.id) {
        case Id::Help:
            options_.action = Action::Help;
            return;
        case Id::Version:
            options_.action = Action::Version;
            return;
        case Id::Image:
            options_.kind = InputKind::Picture;
            return;
        case Id::Force:
        case Id::SkipExisting: {
            const Existing existing = option.id == Id::Force ? Existing::Replace : Existing::Skip;
            // KeepAside is the untouched default. Repeating the same flag is allowed, but -f
            // together with -n throws.
            if (options_.existing != Existing::KeepAside && options_.existing != existing)
                throw UsageError("--force and --skip-existing: one or the other");
            options_.existing = existing;
            return;
        }
        case Id::List:
            // Becomes Action::List only in Settle, once the other options are checked against it.
            list_ = true;
            return;
        case Id::Icns:
            SetFormat(Format::Icns);
            return;
        case Id::Png:
            SetFormat(Format::Png);
            return;
        case Id::Png256:
            options_.png256 = true;
            return;
        case Id::Icon:
            if (options_.icon)
                throw UsageError("--icon given twice");
            options_.icon = ParseIconChoice(*value);
            return;
        case Id::Into:
            if (options_.into)
                throw UsageError("--into given twice");
            if (value->empty())
                throw UsageError("--into needs a folder");
            options_.into = *value;
            return;
        case Id::Sizes:
            // ParseSizes never returns an empty list, so a non-empty list here means --sizes came
            // before.
            if (!options_.sizes.empty())
                throw UsageError("--sizes given twice");
            if (value) {
                options_.sizes = ParseSizes(*value);
            } else {
                options_.sizes.assign(std::begin(DefaultSizes), std::end(DefaultSizes));
                // Tells SettleSizes that the list is the .ico default and not one the user typed,
                // so --icns replaces it.
                bareSizes_ = true;
            }
            return;
        }
    }

    // The first check gives the message for the same flag twice; the second catches the other
    // output form.
    void SetFormat(Format format) {
        if (options_.format == format)
            throw UsageError(format == Format::Icns ? "--icns given twice" : "--png given twice");
        if (options_.format != Format::Ico)
            throw UsageError("--icns and --png: one output form at a time");
        options_.format = format;
    }

    Options Settle() {
        if (options_.icon && options_.kind == InputKind::Picture)
            throw UsageError("--icon chooses among a file's own icons, not with --image");
        std::size_t streams = 0;
        for (std::size_t i = 0; i < operands_.size(); ++i) {
            // OUTPUT "-" is standard output; every other "-" is standard input.
            const bool isOutput = !list_ && !options_.into && i == 1;
            if (isOutput || !IsStandardInput(operands_[i]))
                continue;
            // Only the bare StandardStream word is refused without --image; "/dev/stdin" passes on
            // as an ordinary file name.
            if (operands_[i] == StandardStream && (list_ || options_.kind != InputKind::Picture))
                throw UsageError("standard input (-) is read only with --image; name a file called - as ./-");
            // Both spellings count towards the one read of standard input.
            if (options_.kind == InputKind::Picture && ++streams > 1)
                throw UsageError("standard input can be read only once");
        }
        if (list_) {
            // --list rejects every option that shapes an output, leaving only --icon and the
            // files.
            if (options_.into || !options_.sizes.empty() || options_.kind == InputKind::Picture ||
                options_.existing != Existing::KeepAside || options_.format != Format::Ico || options_.png256)
                throw UsageError("--list writes no icons: it takes only --icon and files");
            if (operands_.empty())
                throw UsageError("no input files");
            options_.action = Action::List;
            options_.inputs = std::move(operands_);
            return options_;
        }
        // Sizes are settled only for the forms that write icons, after the --list case has
        // returned.
        SettleSizes(options_, bareSizes_);
        if (options_.into) {
            if (operands_.empty())
                throw UsageError("no input files");
            options_.inputs = std::move(operands_);
            return options_;
        }
        if (operands_.size() < 2)
            throw UsageError(operands_.empty() ? "no input file" : "no output file");
        if (operands_.size() > 2)
            throw UsageError("more than one input needs --into DIR");
        if (operands_[1].empty())
            throw UsageError("empty output file name");
        // Several PNG sizes make a folder tree (see IsSet), which has no form on standard output.
        if (operands_[1] == StandardStream && IsSet(options_))
            throw UsageError("several --png sizes make a folder, which cannot go to standard output");
        options_.inputs = {operands_[0]};
        options_.output = operands_[1];
        return options_;
    }

    static bool IsSet(const Options& options) {
        return options.format == Format::Png && options.sizes.size() > 1;
    }

    std::span<const std::string> args_;
    // Index of the next word of args_ not yet consumed.
    std::size_t next_ = 0;
    Options options_;
    std::vector<std::string> operands_;
    // Set by --list and checked in Settle before it becomes the action.
    bool list_ = false;
    bool bareSizes_ = false;
    // Set by "--"; from then on every word is an operand, even "-x" or another "--".
    bool ended_ = false;
};

} // namespace

Options ParseCommandLine(std::span<const std::string> args) {
    return Parser(args).Parse();
}

// Within 79 columns, as GNU's own tools keep theirs, so no line wraps on an 80-column terminal.
std::string UsageText() {
    return "Usage: glyphgrab-export [OPTION]... FILE OUTPUT\n"
           "  or:  glyphgrab-export [OPTION]... -t DIR INPUT...\n"
           "  or:  glyphgrab-export -l [--icon=N] FILE...\n"
           "Save the icon the desktop shows for FILE as a 32 x 32, 256-colour icon in which\n"
           "the background grey (197, 197, 197) is transparent, as Glyphgrab's Save does;\n"
           "with --sizes, as a multi-size icon with an alpha channel.\n"
           "\n"
           "With OUTPUT -, write to standard output (never to a terminal). With --image,\n"
           "an INPUT of - is read from standard input.\n"
           "\n"
           "Mandatory arguments to long options are mandatory for short options too.\n"
           "  -i, --image          take the picture in each file (PNG, SVG, ICO, ...)\n"
           "                         instead, fitted into 32 x 32 with its aspect ratio\n"
           "                         kept and centred\n"
           "  -t, --into=DIR       write DIR/NAME.ico for each INPUT, NAME being its file\n"
           "                         name without the last extension; a name already\n"
           "                         taken gets a number (NAME-2.ico)\n"
           "  -f, --force          with --into: replace files that were in DIR before,\n"
           "                         instead of numbering the new ones\n"
           "  -n, --skip-existing  skip each input whose icon's name is already taken in\n"
           "                         DIR (or whose OUTPUT exists), as cp -n does\n"
           "  -s, --sizes[=LIST]   write a modern icon instead: one image per size in\n"
           "                         LIST (comma-separated, 1 to 256, to 1024 with --icns\n"
           "                         or --png; 16,24,32,48,256 when no list follows),\n"
           "                         each drawn at its size, with full transparency\n"
           "      --png-256        with --sizes: the 256 entry as a PNG, a tenth of the\n"
           "                         bytes, for Windows resource files (GTK's loader\n"
           "                         cannot read it)\n"
           "      --icns           write a macOS icon, NAME.icns: sizes 16, 32, 64, 128,\n"
           "                         256, 512 and 1024 (or those of --sizes)\n"
           "      --png            write a PNG (256 x 256, or the one size of --sizes);\n"
           "                         with several sizes, OUTPUT (or DIR) becomes an icon\n"
           "                         theme's folders, SIZExSIZE/apps/NAME.png\n"
           "      --icon=N         use the file's own icon N (0 is the first, the one\n"
           "                         shown by default) or, as -ID, the one with resource\n"
           "                         id ID; a file without it fails\n"
           "  -l, --list           print each FILE's icons and their images,\n"
           "                         tab-separated\n"
           "  -h, --help           display this help and exit\n"
           "      --version        output version information and exit\n"
           "\n"
           "Long options may be shortened where no other starts the same (--im). After\n"
           "--, every word is a file name.\n"
           "\n"
           "Exit status: 0 when every icon was written or skipped, 1 when some input\n"
           "failed, 2 for a usage error.\n";
}

std::string VersionText() {
    // GLYPHGRAB_VERSION is joined to the string literals that follow it at compile time; only
    // ProgramName is added at run time.
    return std::string(ProgramName) + " (Glyphgrab) " GLYPHGRAB_VERSION "\n"
                                      "Copyright (C) 2026 The Glyphgrab developers.\n"
                                      "License MIT: <https://opensource.org/license/mit>.\n"
                                      "This is free software: you are free to change and redistribute it.\n"
                                      "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string TryHelpLine() {
    // The hint printed after a usage error, naming the program by ProgramName.
    return "Try '" + std::string(ProgramName) + " --help' for more information.\n";
}

} // namespace cli
