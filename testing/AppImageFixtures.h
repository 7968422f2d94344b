// SPDX-License-Identifier: MIT
// AppImages for tests and benchmarks: a tree of files, links and folders made into a SquashFS image
// by Debian's mksquashfs (squashfs-tools), appended to an ELF program that carries the AppImage
// signature, as appimagetool lays them out.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace appimage_fixtures {

using Bytes = std::vector<std::uint8_t>;

struct Node {
    enum class Kind { File, Link, HardLink, Folder };
    std::string path;
    Kind kind = Kind::File;
    Bytes content;      // of a file
    std::string target; // of a link: where it points; of a hard link: the file it is another name of
};

inline Node File(std::string path, Bytes content) {
    return {std::move(path), Node::Kind::File, std::move(content), {}};
}
inline Node File(std::string path, std::string_view text) {
    return File(std::move(path), Bytes(text.begin(), text.end()));
}
inline Node Link(std::string path, std::string target) {
    return {std::move(path), Node::Kind::Link, {}, std::move(target)};
}
inline Node HardLink(std::string path, std::string existing) {
    return {std::move(path), Node::Kind::HardLink, {}, std::move(existing)};
}
inline Node Folder(std::string path) {
    return {std::move(path), Node::Kind::Folder, {}, {}};
}

inline Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A folder of its own under TMPDIR, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/appimage.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed (install squashfs-tools: scripts/deps.sh test)");
}

// The tree as a SquashFS image; options go to mksquashfs (-noI -noD for tables one can patch).
inline Bytes SquashImage(const std::vector<Node>& tree, const std::vector<std::string>& options = {}) {
    namespace fs = std::filesystem;
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    fs::create_directory(root);
    for (const Node& node : tree) {
        const fs::path at = root / node.path;
        fs::create_directories(at.parent_path());
        switch (node.kind) {
        case Node::Kind::File:
            WriteAll(at, node.content);
            break;
        case Node::Kind::Link:
            fs::create_symlink(node.target, at);
            break;
        case Node::Kind::HardLink:
            fs::create_hard_link(root / node.target, at);
            break;
        case Node::Kind::Folder:
            fs::create_directories(at);
            break;
        }
    }
    const fs::path image = scratch.path() / "image.squashfs";
    std::vector<std::string> command{"mksquashfs",   root.string(), image.string(), "-noappend",   "-quiet",
                                     "-no-progress", "-all-root",   "-no-xattrs",   "-processors", "2"};
    command.insert(command.end(), options.begin(), options.end());
    Run(command);
    return ReadAll(image);
}

// An ELF header carrying the AppImage signature and a section header table of two empty entries
// right after it; the image follows the table.
inline Bytes ElfStub(bool wide, bool bigEndian) {
    const std::size_t header = wide ? 64 : 52;
    const std::uint64_t entry = wide ? 64 : 40, count = 2;
    Bytes b(header, 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
    b[4] = wide ? 2 : 1;
    b[5] = bigEndian ? 2 : 1;
    b[6] = 1;
    b[8] = 'A', b[9] = 'I', b[10] = 2;
    auto put = [&](std::size_t at, std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            b[bigEndian ? at + bytes - 1 - i : at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(16, 2, 2); // ET_EXEC
    put(18, wide ? 62 : 3, 2);
    put(20, 1, 4);
    b.resize(header + entry * count, 0);
    if (wide) {
        put(0x28, header, 8);
        put(0x34, header, 2);
        put(0x3A, entry, 2);
        put(0x3C, count, 2);
    } else {
        put(0x20, header, 4);
        put(0x28, header, 2);
        put(0x2E, entry, 2);
        put(0x30, count, 2);
    }
    return b;
}

// A real program of this machine (/bin/true) with the signature written into its padding bytes,
// its section headers ending where the file does.
inline Bytes SystemElfStub() {
    Bytes b = ReadAll("/bin/true");
    b.at(8) = 'A', b.at(9) = 'I', b.at(10) = 2;
    return b;
}

inline Bytes AppImage(const std::vector<Node>& tree, const Bytes& stub = ElfStub(true, false),
                      const std::vector<std::string>& options = {}) {
    Bytes out = stub;
    const Bytes image = SquashImage(tree, options);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

} // namespace appimage_fixtures
