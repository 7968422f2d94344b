// SPDX-License-Identifier: MIT
// What a shell command prints, for the tests that ask another program (wrestool, lnkinfo, icotool)
// to read the files they made.
#pragma once

#include <cstdio>
#include <string>

namespace command_output {

// Standard output, whole; empty when the command could not be started.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

} // namespace command_output
