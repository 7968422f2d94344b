// SPDX-License-Identifier: MIT
#include "cli/SameFile.h"

#include "cli/Quoting.h"
#include "io/LinkWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace cli {

SameFile::SameFile(const std::string& input, const std::string& target)
    : std::runtime_error(AlwaysQuoted(input) + " and " + AlwaysQuoted(target) + " are the same file") {}

InputFiles::InputFiles(const Options& options)
    : options_(options), replaces_(!options.into || options.existing == Existing::Replace) {
    if (!replaces_)
        return;
    inputs_.reserve(options.inputs.size());
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        struct stat st {};
        // One that cannot be stat'ed is no file to lose; it fails on its own when read. Standard
        // input is the file it was redirected from, if any.
        const bool stream = options.kind == InputKind::Picture && IsStandardInput(options.inputs[i]);
        const int got = stream ? ::fstat(STDIN_FILENO, &st) : ::stat(options.inputs[i].c_str(), &st);
        if (got == 0 && (!stream || S_ISREG(st.st_mode)))
            inputs_.try_emplace(Id{st.st_dev, st.st_ino}, i);
    }
}

std::optional<SameFile> InputFiles::Refusal(const std::filesystem::path& target) const {
    if (inputs_.empty())
        return std::nullopt;
    if (!options_.into && target.native() == StandardStream) {
        // Appended to an input (>> input) it would be lost as surely as replaced.
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        const auto found = inputs_.find(Id{st.st_dev, st.st_ino});
        if (found == inputs_.end())
            return std::nullopt;
        return SameFile(options_.inputs[found->second], std::string(StandardStream));
    }
    try {
        // The sink's own walk, so a link it would refuse or replace is not taken for its target.
        const io::Resolved where = io::Resolve(target.native(), !options_.into);
        if (!where.exists)
            return std::nullopt;
        const auto found = inputs_.find(Id{where.st.st_dev, where.st.st_ino});
        if (found == inputs_.end())
            return std::nullopt;
        return SameFile(options_.inputs[found->second], target.native());
    } catch (const std::exception&) {
        return std::nullopt; // the sink meets the same problem and reports it
    }
}

} // namespace cli
