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

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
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

// Arguments and working folder as bytes, so names that are not UTF-8 reach the program unchanged.
inline Run Export(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env = Environment(), Stderr stderrTo = Stderr::File) {
    const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
    int terminal = -1, terminalEnd = -1;
    if (stderrTo == Stderr::Terminal && ::openpty(&terminal, &terminalEnd, nullptr, nullptr, nullptr) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    if (terminal >= 0) {
        ::close(terminalEnd);
        // Read while it runs; the read ends (EIO) once the program has closed its end.
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            run.err.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        ::close(terminal);
    }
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
