// SPDX-License-Identifier: MIT
// Names as messages show them, held to coreutils' own ls in a UTF-8 locale and read back by bash.
#include "cli/Quoting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What argv prints on standard output, run in cwd with LC_ALL=C.UTF-8.
std::string Output(const std::vector<std::string>& args, const std::string& cwd = ".") {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "(no pipe)";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

struct Row {
    const char* what;
    std::string name;
    std::string shown; // what coreutils' ls shows, or where likeLs is false the form it means
    bool likeLs = true;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"plain", "notes.txt", "notes.txt"},
        // U+0105 ends in 0x85, which alone would be a C1 control.
        {"UTF-8 kept", "caf\xc3\xa9-\xc4\x85\xf0\x9f\x98\x80.txt",
         "caf\xc3\xa9-\xc4\x85\xf0\x9f\x98\x80.txt"},
        {"Latin-1 byte", "caf\xe9-missing.txt", "'caf'$'\\351''-missing.txt'"},
        {"bytes run together", "x\xff\xfe", "'x'$'\\377\\376'"},
        {"starts with an escape", "\n\nb", "''$'\\n\\n''b'"},
        {"ends with one", "a\x1b", "'a'$'\\033'"},
        {"DEL and tab", "\x7f\t", "''$'\\177\\t'"},
        {"C1 control as UTF-8",
         "a\xc2\x85"
         "b",
         "'a'$'\\302\\205''b'"},
        {"cut sequence", "x\xe2\x82", "'x'$'\\342\\202'"},
        {"surrogate", "\xed\xa0\x80", "''$'\\355\\240\\200'"},
        {"overlong slash", "\xc0\xaf", "''$'\\300\\257'"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
        {"a quote after an escape", "\nit's", "''$'\\n''it'\\''s'"},
        {"a quote between escapes", "a'b\nc", "'a'\\''b'$'\\n''c'"},
        // ls's second pass after a quote mangles a name that ends in escapes; this is its meaning.
        {"a quote, ending in an escape", "it's\n", "'it'\\''s'$'\\n'", false},
        {"a quote, then an escape first", "\x7f'\t", "''$'\\177'\\'''$'\\t'", false},
    };
    return rows;
}

TEST(QuotingTest, AsCoreutilsLsShowsNames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quoting-" + std::to_string(::getpid()));
    for (const Row& row : Rows()) {
        const std::string quoted = cli::QuotedName(row.name);
        EXPECT_EQ(quoted, row.shown) << row.what;
        if (!row.likeLs)
            continue;
        std::filesystem::create_directory(dir);
        const int fd = ::open((dir / row.name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << row.what;
        ::close(fd);
        EXPECT_EQ(Output({"ls", "--quoting-style=shell-escape"}, dir.native()), quoted + "\n") << row.what;
        std::filesystem::remove_all(dir);
    }
}

TEST(QuotingTest, BashReadsBackTheName) {
    for (const Row& row : Rows())
        EXPECT_EQ(Output({"bash", "-c", "printf %s " + cli::QuotedName(row.name)}), row.name) << row.what;
}

TEST(QuotingTest, AlwaysQuotedAsCpShowsTheSameFile) {
    EXPECT_EQ(cli::AlwaysQuoted("a.txt"), "'a.txt'");
    EXPECT_EQ(cli::AlwaysQuoted("it's.txt"), "\"it's.txt\"");
    EXPECT_EQ(cli::AlwaysQuoted("it's $x"), "'it'\\''s $x'");
    EXPECT_EQ(cli::AlwaysQuoted("caf\xe9.txt"), "'caf'$'\\351''.txt'");
}

} // namespace
