// SPDX-License-Identifier: MIT
// Files of [groups] and key=value lines read by GLib's key-file parser, which follows the Desktop
// Entry rules (escapes, locale keys, comments, lists) that desktop entries, .directory files and
// icon themes' index.theme share, and which a hand parser or QSettings gets wrong.
#pragma once

#include "formats/ByteSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _GKeyFile GKeyFile;

namespace formats {

// Lists are split at ';', as desktop entries write them, or at another separator where a kind of
// file uses one (index.theme: ',').
class KeyFile {
public:
    // Malformed when the bytes do not parse.
    static ErrorOr<KeyFile> Parse(std::span<const std::uint8_t> bytes, char listSeparator = ';');

    bool HasGroup(const char* group) const;
    // Unescaped, as UTF-8; nullopt for a missing group or key.
    std::optional<std::string> String(const char* group, const char* key) const;
    // The value for this process's locale (Icon[de]= before Icon=).
    std::optional<std::string> LocaleString(const char* group, const char* key) const;
    std::vector<std::string> StringList(const char* group, const char* key) const;
    std::optional<int> Integer(const char* group, const char* key) const;

private:
    struct Free {
        void operator()(GKeyFile* file) const;
    };
    explicit KeyFile(GKeyFile* file) : file_(file) {}

    std::unique_ptr<GKeyFile, Free> file_;
};

} // namespace formats
