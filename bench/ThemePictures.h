// SPDX-License-Identifier: MIT
// The pictures of the installed icon themes the benchmarks take: every SVG and every 512 px PNG of
// Adwaita, breeze, gnome and hicolor, each file once (themes link one file under many names),
// sorted by its real path so that a selection of them is the same from run to run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

inline constexpr const char* kThemes[] = {"Adwaita", "breeze", "gnome", "hicolor"};

inline bool IsSvg(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".svg" || ext == ".svgz";
}

// The larger side from the IHDR, or 0 for anything that is not a PNG.
inline std::uint32_t PngSide(const std::filesystem::path& path) {
    unsigned char head[24] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return 0;
    if (head[0] != 0x89 || head[1] != 'P' || head[12] != 'I' || head[15] != 'R')
        return 0;
    const auto at = [&head](int i) {
        return static_cast<std::uint32_t>(head[i]) << 24 | static_cast<std::uint32_t>(head[i + 1]) << 16 |
               static_cast<std::uint32_t>(head[i + 2]) << 8 | head[i + 3];
    };
    return std::max(at(16), at(20));
}

struct ThemePictures {
    std::vector<std::string> svgs, pngs;
};

inline ThemePictures FindThemePictures(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::set<std::string> seen;
    ThemePictures found;
    for (const char* theme : kThemes) {
        std::error_code error;
        fs::recursive_directory_iterator it(root / theme, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path path = it->path();
            std::error_code ignored;
            if (!fs::is_regular_file(path, ignored)) // a link to a regular file counts; a broken one not
                continue;
            const bool svg = IsSvg(path);
            if (!svg && path.extension() != ".png")
                continue;
            const std::string real = fs::canonical(path, ignored).string();
            if (real.empty() || !seen.insert(real).second)
                continue;
            if (svg)
                found.svgs.push_back(real);
            else if (PngSide(real) == 512)
                found.pngs.push_back(real);
        }
    }
    std::sort(found.svgs.begin(), found.svgs.end());
    std::sort(found.pngs.begin(), found.pngs.end());
    return found;
}

// count of them, evenly spread over the sorted list: the i-th at i * size / count.
inline std::vector<std::string> EvenlySpread(const std::vector<std::string>& all, std::size_t count) {
    if (all.size() <= count)
        return all;
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < count; ++i)
        chosen.push_back(all[i * all.size() / count]);
    return chosen;
}

} // namespace bench
