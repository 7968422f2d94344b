// SPDX-License-Identifier: MIT
// The exporter never writes over one of its own inputs, as cp never copies a file onto itself. The
// inputs are known by device and inode, each stat'ed once with its links followed; a target is
// looked at as the file sink would write it: FILE OUTPUT at the end of its links, a --force name
// in DIR as the entry itself (a link there is replaced, not what it points at). Without --force
// nothing is replaced at all, so nothing is stat'ed.
#pragma once

#include "cli/CommandLine.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace cli {

// The whole message after the program's name: 'input' and 'target' are the same file.
class SameFile : public std::runtime_error {
public:
    SameFile(const std::string& input, const std::string& target);
};

class InputFiles {
public:
    explicit InputFiles(const Options& options);

    // The refusal when writing target would replace one of the inputs.
    std::optional<SameFile> Refusal(const std::filesystem::path& target) const;

private:
    struct Id {
        dev_t device;
        ino_t inode;
        bool operator==(const Id&) const = default;
    };
    struct IdHash {
        std::size_t operator()(const Id& id) const {
            return std::hash<ino_t>{}(id.inode) ^ (std::hash<dev_t>{}(id.device) * 0x9e3779b97f4a7c15u);
        }
    };

    const Options& options_;
    bool replaces_;
    std::unordered_map<Id, std::size_t, IdHash> inputs_; // the first input of each identity
};

} // namespace cli
