// SPDX-License-Identifier: MIT
// Surfaces, folders and child processes for the export tests.
#pragma once

#include "raster/raster.h"
#include "testing/Surfaces.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace glyphgrab::test {

namespace fs = std::filesystem;

using Surface = raster::OwnedSurface;
using testing_support::Fill;

// A screen-compatible surface holding a DIB of bitCount bits per pixel, as the Save command's capture.
inline Surface MakeSurface(int width, int height, std::uint16_t bitCount) {
    return testing_support::MakeSurface({}, width, height, bitCount);
}

// A channel as a 5-bit surface keeps it and loads it back: top 5 bits, replicated into the low 3.
constexpr std::uint8_t Through5Bits(std::uint8_t v) {
    return static_cast<std::uint8_t>((v & 0xF8) | (v >> 5));
}
constexpr raster::COLORREF Through555(raster::COLORREF c) {
    return raster::RGB(Through5Bits(raster::GetRValue(c)), Through5Bits(raster::GetGValue(c)),
                       Through5Bits(raster::GetBValue(c)));
}

// Puts the object quota back, whatever a test did to it.
class QuotaScope {
public:
    QuotaScope() = default;
    QuotaScope(const QuotaScope&) = delete;
    QuotaScope& operator=(const QuotaScope&) = delete;
    ~QuotaScope() { raster::SetObjectQuota(saved_); }

private:
    std::size_t saved_ = raster::ObjectQuota();
};

// A fresh folder others may enter, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "glyphgrab-export-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        fs::permissions(path_, fs::perms(0755));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
            if (entry.is_directory(error) && !entry.is_symlink(error)) {
                fs::permissions(entry.path(), fs::perms(0755), error);
            }
        }
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// What was in a user's file before a failed save; it must still be there, byte for byte.
inline std::vector<std::uint8_t> OldContent() {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

inline std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The user a permission test runs as: nobody when this process is root, for whom mode bits stop
// nothing, else this process's own user.
struct TestUser {
    uid_t uid;
    gid_t gid;
    bool dropsRoot;
};
inline TestUser UnprivilegedUser() {
    if (::geteuid() != 0) {
        return {::geteuid(), ::getegid(), false};
    }
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? TestUser{nobody->pw_uid, nobody->pw_gid, true} : TestUser{65534, 65534, true};
}

inline constexpr int kChildSetupFailed = 120;
inline constexpr int kChildThrew = 121;

// Runs body in a forked child, as user when that means leaving root; the child's exit code, or -1
// when it died of a signal.
inline int RunInChild(const std::function<int()>& body, const TestUser* user = nullptr) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (user != nullptr && user->dropsRoot &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
            ::_exit(kChildSetupFailed);
        }
        int code = kChildThrew;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace glyphgrab::test
