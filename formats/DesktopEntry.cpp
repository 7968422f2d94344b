// SPDX-License-Identifier: MIT
#include "formats/DesktopEntry.h"

#include <glib.h>

#include <memory>

namespace formats {

namespace {

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

} // namespace

ErrorOr<std::string> DesktopEntryIcon(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MaxDesktopEntryBytes)
        return ReadError::TooLarge;
    const std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError* error = nullptr;
    // GLib takes a char buffer; the bytes are only read.
    const auto* text = reinterpret_cast<const gchar*>(bytes.data());
    if (!g_key_file_load_from_data(file.get(), text, bytes.size(), G_KEY_FILE_NONE, &error)) {
        g_clear_error(&error);
        return ReadError::Malformed;
    }
    const std::unique_ptr<gchar, GFree> icon(
        g_key_file_get_locale_string(file.get(), "Desktop Entry", "Icon", nullptr, &error));
    g_clear_error(&error);
    if (!icon || *icon == '\0')
        return ReadError::NoIcon;
    return std::string(icon.get());
}

} // namespace formats
