// SPDX-License-Identifier: MIT
// glyphgrab-export started as a separate process, with arguments, folder and environment as bytes.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace cli_test {

struct Run {
    int status = -1; // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> Environment(const std::vector<std::string>& without = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : without)
            dropped = dropped || entry.starts_with(name + "=");
        if (!dropped)
            env.push_back(entry);
    }
    return env;
}

enum class Stderr { File, Terminal };

// Standard input and output other than /dev/null and a file.
struct Streams {
    std::optional<std::string> pipedIn; // written into a pipe while the program runs
    std::string inFile;                 // else opened as standard input; /dev/null when empty
    bool outToTerminal = false;         // standard output on a terminal; what it shows is dropped
};

// Arguments and working folder as bytes, so names that are not UTF-8 reach the program unchanged.
inline Run Export(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env = Environment(), Stderr stderrTo = Stderr::File,
                  const Streams& streams = {}) {
    const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
    int terminal = -1, terminalEnd = -1;
    if (stderrTo == Stderr::Terminal && ::openpty(&terminal, &terminalEnd, nullptr, nullptr, nullptr) != 0)
        return {};
    int outTerminal = -1, outTerminalEnd = -1;
    if (streams.outToTerminal && ::openpty(&outTerminal, &outTerminalEnd, nullptr, nullptr, nullptr) != 0)
        return {};
    int pipeEnds[2] = {-1, -1};
    if (streams.pipedIn && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.pipedIn)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    else
        posix_spawn_file_actions_addopen(
            &actions, 0, streams.inFile.empty() ? "/dev/null" : streams.inFile.c_str(), O_RDONLY, 0);
    if (outTerminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outTerminalEnd, 1);
        posix_spawn_file_actions_addclose(&actions, outTerminal);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (terminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, terminalEnd, 2);
        posix_spawn_file_actions_addclose(&actions, terminal);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv{const_cast<char*>(GLYPHGRAB_EXPORT)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Run run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GLYPHGRAB_EXPORT, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::thread feeder;
    if (streams.pipedIn) {
        ::close(pipeEnds[0]);
        // The program may stop reading at its cap: the rest of the write fails, and that is all.
        feeder = std::thread([fd = pipeEnds[1], &bytes = *streams.pipedIn] {
            ::signal(SIGPIPE, SIG_IGN);
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    if (outTerminal >= 0) {
        ::close(outTerminalEnd);
        // Drained so the program never waits on it; a terminal is what is tested, not what it shows.
        std::thread([fd = outTerminal] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
            }
            ::close(fd);
        }).detach();
    }
    if (terminal >= 0) {
        ::close(terminalEnd);
        // Read while it runs; the read ends (EIO) once the program has closed its end.
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            run.err.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        ::close(terminal);
    }
    if (feeder.joinable())
        feeder.join();
    if (spawned != 0)
        return run;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    run.out = Slurp(out);
    if (terminal < 0)
        run.err = Slurp(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return run;
}

// The program's own lines of stderr; Qt may add warnings of its own about the environment.
inline std::string Messages(const std::string& err) {
    std::string ours;
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t end = std::min(err.find('\n', at), err.size());
        if (err.compare(at, 17, "glyphgrab-export:") == 0)
            ours += err.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return ours;
}

inline std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace cli_test
