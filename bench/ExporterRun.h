// SPDX-License-Identifier: MIT
// One run of glyphgrab-export, measured from outside: wall time, the peak resident size of the
// exporter or its picture worker, the exit status and what it wrote on standard error. The
// benchmarks use nothing of the program but its binary.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct ExporterRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1; // the exit status; -1 for a signal
    bool killed = false;
    std::string stderrText;
};

// The exporter's own lines start with its name; anything else on standard error came from
// somewhere else (a decoder's message, a library's warning).
inline constexpr const char* kOwnPrefix = "glyphgrab-export: ";

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> ForeignLines(const std::string& text) {
    std::vector<std::string> foreign;
    for (const std::string& line : Lines(text))
        if (line.rfind(kOwnPrefix, 0) != 0)
            foreign.push_back(line);
    return foreign;
}

// The input and the reason of the exporter's own "glyphgrab-export: PATH: REASON", PATH being
// one of inputs (a path may hold ": " too); nullopt for a line from somewhere else.
struct Message {
    std::string input; // empty when no input is named
    std::string reason;
};
inline std::optional<Message> OwnMessage(const std::string& line, const std::set<std::string>& inputs) {
    const std::string prefix = kOwnPrefix;
    if (line.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string rest = line.substr(prefix.size());
    for (std::size_t at = rest.find(": "); at != std::string::npos; at = rest.find(": ", at + 1))
        if (inputs.count(rest.substr(0, at)) != 0)
            return Message{rest.substr(0, at), rest.substr(at + 2)};
    return Message{{}, rest};
}

// Runs the exporter from a child of its own, so the children's peak is this run's alone. A run
// past killAfter is ended with its process group (the worker with it), so no input can hang the
// benchmark. The address space is capped at addressCap so a runaway input cannot take the
// machine; the worker sets its own lower limit.
inline ExporterRun RunExporter(const std::string& exporter, const std::vector<std::string>& args,
                               const std::string& stderrPath, double killAfter = 60,
                               rlim_t addressCap = rlim_t{12} << 30) {
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        rlimit cap{addressCap, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &cap);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv{const_cast<char*>(exporter.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        long killed = 0;
        if (posix_spawn(&pid, exporter.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(killAfter);
            const timespec tick{0, 1'000'000};
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(-pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    killed = 1;
                    break;
                }
                ::nanosleep(&tick, nullptr);
            }
        }
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        const long sample[3] = {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1, killed};
        (void)::write(report[1], sample, sizeof sample);
        ::_exit(0);
    }
    ::close(report[1]);
    long sample[3] = {0, -1, 0};
    (void)::read(report[0], sample, sizeof sample);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    ExporterRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = sample[0];
    run.status = static_cast<int>(sample[1]);
    run.killed = sample[2] != 0;
    std::ifstream in(stderrPath, std::ios::binary);
    run.stderrText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

} // namespace bench
