// SPDX-License-Identifier: MIT
#include "formats/KeyFile.h"

#include <glib.h>

namespace formats {

namespace {

// These deleters let unique_ptr release GLib strings and string arrays.
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
struct StrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};

// Owns the returned string and frees it on every path. A null value gives nullopt. The error, if
// there is one, is cleared because only its presence matters to callers.
std::optional<std::string> Taken(gchar* value, GError* error) {
    const std::unique_ptr<gchar, GFree> owned(value);
    g_clear_error(&error);
    if (!owned)
        return std::nullopt;
    return std::string(owned.get());
}

} // namespace

void KeyFile::Free::operator()(GKeyFile* file) const {
    g_key_file_free(file);
}

// Passing the length means the bytes need no terminating NUL. On a load failure the error is freed
// and Malformed is returned, and parsed then releases the GKeyFile.
ErrorOr<KeyFile> KeyFile::Parse(std::span<const std::uint8_t> bytes, char listSeparator) {
    KeyFile parsed(g_key_file_new());
    g_key_file_set_list_separator(parsed.file_.get(), listSeparator);
    GError* error = nullptr;
    // GLib takes a char buffer; the bytes are only read.
    const auto* text = reinterpret_cast<const gchar*>(bytes.data());
    if (!g_key_file_load_from_data(parsed.file_.get(), text, bytes.size(), G_KEY_FILE_NONE, &error)) {
        g_clear_error(&error);
        return ReadError::Malformed;
    }
    return parsed;
}

// Converts gboolean to bool.
bool KeyFile::HasGroup(const char* group) const {
    return g_key_file_has_group(file_.get(), group) != FALSE;
}

std::optional<std::string> KeyFile::String(const char* group, const char* key) const {
    GError* error = nullptr;
    return Taken(g_key_file_get_string(file_.get(), group, key, &error), error);
}

// A null locale makes GLib use the process's current locale.
std::optional<std::string> KeyFile::LocaleString(const char* group, const char* key) const {
    GError* error = nullptr;
    return Taken(g_key_file_get_locale_string(file_.get(), group, key, nullptr, &error), error);
}

// A missing group or key gives a null list, which the loop guard turns into an empty vector.
std::vector<std::string> KeyFile::StringList(const char* group, const char* key) const {
    GError* error = nullptr;
    const std::unique_ptr<gchar*, StrvFree> list(
        g_key_file_get_string_list(file_.get(), group, key, nullptr, &error));
    g_clear_error(&error);
    std::vector<std::string> values;
    for (gchar** item = list.get(); item != nullptr && *item != nullptr; ++item)
        values.emplace_back(*item);
    return values;
}

std::optional<int> KeyFile::Integer(const char* group, const char* key) const {
    GError* error = nullptr;
    // Failure is judged by the error and not the value, because 0 is both a valid integer and what
    // a failed lookup returns.
    const gint value = g_key_file_get_integer(file_.get(), group, key, &error);
    if (error != nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return value;
}

} // namespace formats
