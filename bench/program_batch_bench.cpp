// SPDX-License-Identifier: MIT
// Real Windows programs and libraries from Debian's packages through the exporter, against
// icoutils on the same files. Every file that starts with MZ in the listed packages is taken, and
// kept when wrestool lists an icon group in it. Each round runs, taking turns: one
// `glyphgrab-export --into DIR FILES...`, the same with --sizes, and the peer, which runs
// `wrestool -x --type=14` on each file and `icotool -x` on each .ico that wrote. Reports the median
// time a file of each, the ratio, and what the exporter named on standard error, grouped.
// Usage: program_batch_bench PATH-TO-glyphgrab-export [ROUNDS, 9 unless given, at least 3]
#include "bench/ExporterRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Debian 12 packages that ship Windows programs or libraries with icons. Checked and left out, as
// none of their MZ files holds an icon group: grub-efi-amd64-bin, ipxe, memtest86+, mono's
// libraries; libwine (about 650 MB installed) is too large for a benchmark's set-up.
constexpr const char* kPackages[] = {"clamav-testfiles", "nsis-common", "python3-distlib", "keepass2",
                                     "fonts-wine"};

struct Spawned {
    int status = -1; // the exit status; -1 for a signal or a failed start
    std::string out;
};

// Runs argv without a shell (the paths are not ours to trust), standard output kept when asked.
Spawned Spawn(const std::vector<std::string>& argv, bool keepOutput, const char* stderrPath = "/dev/null") {
    int pipeFds[2] = {-1, -1};
    if (keepOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keepOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Spawned result;
    if (keepOutput) {
        ::close(pipeFds[1]);
        char buffer[4096];
        for (ssize_t n; started == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            result.out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
    }
    if (started != 0)
        return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// What the DOS header points at: PE, NE, or another kind (LE, a plain DOS program, too short).
std::string Kind(const fs::path& path) {
    unsigned char dos[64] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos))
        return "other";
    std::uint32_t at = 0;
    for (int i = 63; i >= 60; --i)
        at = at << 8 | dos[i];
    char sig[4] = {};
    in.seekg(at);
    if (!in.read(sig, sizeof sig))
        return "other";
    if (std::memcmp(sig, "PE\0\0", 4) == 0)
        return "PE";
    if (std::memcmp(sig, "NE", 2) == 0)
        return "NE";
    return "other";
}

bool StartsWithMz(const fs::path& path) {
    char head[2] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

struct Program {
    std::string path, package, kind;
};

// Every MZ file the installed packages list, each once; a package that is not there is skipped.
std::vector<Program> Collect() {
    std::vector<Program> kept;
    std::set<std::string> seen;
    for (const char* package : kPackages) {
        const Spawned listed = Spawn({"dpkg-query", "-L", package}, true);
        if (listed.status != 0) {
            std::printf("%-18s not installed\n", package);
            continue;
        }
        std::map<std::string, std::pair<int, int>> kinds; // kind: MZ files, with an icon group
        for (const std::string& line : bench::Lines(listed.out)) {
            std::error_code error;
            if (line.empty() || !fs::is_regular_file(line, error) || !StartsWithMz(line))
                continue;
            const std::string real = fs::canonical(line, error).string();
            if (real.empty() || !seen.insert(real).second)
                continue;
            const std::string kind = Kind(real);
            ++kinds[kind].first;
            const Spawned groups = Spawn({"wrestool", "-l", "--type=14", real}, true);
            if (groups.status != 0 || groups.out.find_first_not_of(" \t\n") == std::string::npos)
                continue;
            ++kinds[kind].second;
            kept.push_back({real, package, kind});
        }
        std::printf("%-18s", package);
        if (kinds.empty())
            std::printf(" no MZ file");
        for (const auto& [kind, count] : kinds)
            std::printf(" %s %d (%d with an icon group)", kind.c_str(), count.first, count.second);
        std::printf("\n");
    }
    return kept;
}

std::size_t FilesIn(const fs::path& folder, const char* extension) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        if (it->path().extension() == extension)
            ++count;
    return count;
}

void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

struct OurRun {
    double seconds = 0;
    std::size_t written = 0;
    int status = -1;
    bool killed = false;
    std::map<std::string, std::pair<std::size_t, std::string>> reasons; // reason: count, one input
    std::size_t named = 0, foreign = 0;
};

// "glyphgrab-export: PATH: REASON", PATH one of the inputs; "its own icon was not used" counts too,
// as that icon is the type's and not the program's.
void Note(OurRun& run, const std::string& line, const std::set<std::string>& inputs) {
    const std::optional<bench::Message> message = bench::OwnMessage(line, inputs);
    if (!message) {
        ++run.foreign;
        return;
    }
    ++run.named;
    auto& group = run.reasons[message->reason];
    if (group.first++ == 0)
        group.second = message->input;
}

OurRun RunOurs(const std::string& exporter, const std::vector<Program>& programs, bool sizes,
               const fs::path& scratch) {
    const fs::path into = scratch / "ours";
    Fresh(into);
    std::vector<std::string> args;
    if (sizes)
        args.push_back("--sizes");
    args.insert(args.end(), {"--into", into.string(), "--"});
    std::set<std::string> inputs;
    for (const Program& program : programs) {
        args.push_back(program.path);
        inputs.insert(program.path);
    }
    const bench::ExporterRun run = bench::RunExporter(exporter, args, (scratch / "stderr.txt").string(), 600);
    OurRun ours;
    ours.seconds = run.seconds;
    ours.status = run.status;
    ours.killed = run.killed;
    ours.written = FilesIn(into, ".ico");
    for (const std::string& line : bench::Lines(run.stderrText))
        Note(ours, line, inputs);
    return ours;
}

struct PeerRun {
    double seconds = 0;
    std::size_t icons = 0, pictures = 0, failed = 0;
};

// The usual icoutils way to a program's icons as pictures: its icon groups as .ico files, then
// each of those as PNGs. A folder per file, so each icotool gets only what its wrestool wrote.
PeerRun RunPeer(const std::vector<Program>& programs, const fs::path& scratch) {
    const fs::path root = scratch / "peer";
    Fresh(root);
    PeerRun peer;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const fs::path dir = root / std::to_string(i);
        fs::create_directory(dir);
        if (Spawn({"wrestool", "-x", "--type=14", "-o", dir.string(), programs[i].path}, false).status != 0)
            ++peer.failed;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".ico")
                continue;
            ++peer.icons;
            if (Spawn({"icotool", "-x", "-o", dir.string(), entry.path().string()}, false).status != 0)
                ++peer.failed;
        }
    }
    peer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < programs.size(); ++i)
        peer.pictures += FilesIn(root / std::to_string(i), ".png");
    return peer;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exporter says nothing when a program has no icon group: it writes the type's icon. So a
// program whose icon the reader missed shows up as the bytes written for programs without one,
// under each name the batch uses (with .exe, with .dll, without an extension).
std::set<std::string> TypeIcons(const std::string& exporter, bool sizes, const fs::path& scratch) {
    const fs::path dir = scratch / "blank";
    Fresh(dir);
    std::string program(64, '\0');
    program[0] = 'M', program[1] = 'Z', program[60] = 64;
    program += std::string("PE\0\0", 4) + std::string(20, '\0'); // no sections, so no resources
    std::vector<std::string> inputs;
    for (const char* name : {"blank.exe", "blank.dll", "blank"}) {
        std::ofstream(dir / name, std::ios::binary) << program;
        inputs.push_back((dir / name).string());
    }
    std::vector<Program> blanks;
    for (const std::string& input : inputs)
        blanks.push_back({input, "", "PE"});
    RunOurs(exporter, blanks, sizes, scratch);
    std::set<std::string> icons;
    for (const auto& entry : fs::directory_iterator(scratch / "ours"))
        icons.insert(Bytes(entry.path()));
    return icons;
}

std::size_t CountIn(const fs::path& folder, const std::set<std::string>& icons) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += icons.count(Bytes(entry.path()));
    return count;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Grouped(const OurRun& run) {
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const auto& [reason, group] : run.reasons)
        order.emplace_back(group.first, reason);
    std::sort(order.rbegin(), order.rend());
    std::string grouped;
    for (const auto& [count, reason] : order) {
        std::printf("  %5zu  %s  (e.g. %s)\n", count, reason.c_str(), run.reasons.at(reason).second.c_str());
        grouped += (grouped.empty() ? "" : "; ") + std::to_string(count) + " " + reason;
    }
    return grouped;
}

void Report(const char* what, const std::vector<OurRun>& ours, const std::vector<PeerRun>& peers,
            std::size_t files, std::size_t typeIcons, double aloneMs, const char* target) {
    // The ratio is taken within each round, so a change in the machine's load between rounds moves
    // both sides of it alike.
    std::vector<double> ourSeconds, peerSeconds, ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ourSeconds.push_back(ours[i].seconds);
        peerSeconds.push_back(peers[i].seconds);
        ratios.push_back(peers[i].seconds / std::max(1e-9, ours[i].seconds));
    }
    const double n = static_cast<double>(files);
    const double ourMs = 1000 * Median(ourSeconds) / n, peerMs = 1000 * Median(peerSeconds) / n;
    std::printf("\n%s, %zu files: ours %.2f ms a file, icoutils %.2f ms a file; rounds:", what, files, ourMs,
                peerMs);
    for (std::size_t i = 0; i < ours.size(); ++i)
        std::printf(" %.2f/%.2f", 1000 * ours[i].seconds / n, 1000 * peers[i].seconds / n);
    std::printf(" ms\n");
    // The batch pays the exporter's start-up once: against one file alone, that is most of it.
    std::printf("  the batch %.1f ms in all, one file alone %.1f ms\n", ourMs * n, aloneMs);
    const OurRun& first = ours.front();
    std::printf("  %zu of %zu icons written, exit status %d%s, %zu named on standard error\n", first.written,
                files, first.status, first.killed ? " (killed)" : "", first.named);
    for (const OurRun& run : ours)
        if (run.written != first.written || run.named != first.named) {
            std::printf("  a round wrote %zu and named %zu\n", run.written, run.named);
            break;
        }
    if (typeIcons != 0)
        std::printf("  %zu written with the type's icon, as for a program without icons\n", typeIcons);
    const std::string grouped = Grouped(first);
    if (first.foreign != 0)
        std::printf("  %zu lines on standard error not the exporter's own\n", first.foreign);
    std::printf(
        "ROW | %s (%zu files), per file, against wrestool -x and icotool -x on each, taking turns, "
        "median of %zu | %s | %.2f ms against %.2f ms: %.1f × (the rounds' ratios' median); %zu "
        "written, %zu named as "
        "failed%s%s%s, %zu the type's icon unnamed; the batch %.0f ms in all, one file alone %.0f ms |\n",
        what, files, ours.size(), target, ourMs, peerMs, Median(ratios), first.written, first.named,
        grouped.empty() ? "" : " (", grouped.c_str(), grouped.empty() ? "" : ")", typeIcons, ourMs * n,
        aloneMs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: program_batch_bench PATH-TO-glyphgrab-export [ROUNDS]\n");
        return 2;
    }
    const std::string exporter = argv[1];
    const int rounds = argc == 3 ? std::max(3, std::atoi(argv[2])) : 9;
    if (Spawn({"wrestool", "--version"}, true).status != 0 ||
        Spawn({"icotool", "--version"}, true).status != 0) {
        std::fprintf(stderr, "program_batch_bench: wrestool and icotool (icoutils) are needed\n");
        return 1;
    }
    const std::vector<Program> programs = Collect();
    std::map<std::string, std::size_t> kinds;
    for (const Program& program : programs)
        ++kinds[program.kind];
    std::printf("%zu files with an icon group:", programs.size());
    for (const auto& [kind, count] : kinds)
        std::printf(" %zu %s", count, kind.c_str());
    std::printf("\n");
    if (programs.empty()) {
        std::printf("ROW | Windows programs from Debian's packages | at least 8.9 × | no file found |\n");
        return 0;
    }
    char pattern[] = "/tmp/program-batch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;

    // One untimed turn of each, so every side starts with the files and itself in the page cache;
    // ours are checked against the type's icon there.
    std::size_t typeIcons[2] = {};
    for (const bool sizes : {false, true}) {
        const std::set<std::string> blank = TypeIcons(exporter, sizes, scratch);
        RunOurs(exporter, programs, sizes, scratch);
        typeIcons[sizes] = CountIn(scratch / "ours", blank);
    }
    const PeerRun warm = RunPeer(programs, scratch);
    std::printf("icoutils: %zu icon groups, %zu pictures, %zu failed runs a round\n", warm.icons,
                warm.pictures, warm.failed);

    // Taking turns: the batch, the batch with --sizes, the peer, then each mode on the first file alone.
    std::vector<OurRun> plain, sized;
    std::vector<double> alone[2];
    const std::vector<Program> first(programs.begin(), programs.begin() + 1);
    std::printf("alone: %s\n", first.front().path.c_str());
    std::vector<PeerRun> peers;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(RunOurs(exporter, programs, false, scratch));
        sized.push_back(RunOurs(exporter, programs, true, scratch));
        peers.push_back(RunPeer(programs, scratch));
        for (const bool sizes : {false, true})
            alone[sizes].push_back(1000 * RunOurs(exporter, first, sizes, scratch).seconds);
    }
    Report("Windows programs from Debian's packages, one --into batch", plain, peers, programs.size(),
           typeIcons[0], Median(alone[0]), "at least 8.9 ×");
    Report("the same batch with --sizes", sized, peers, programs.size(), typeIcons[1], Median(alone[1]),
           "report");
    fs::remove_all(scratch);
    return 0;
}
