// SPDX-License-Identifier: MIT
// The errors io raises besides errno's, and the one shape of its messages: "what 'path'".
#pragma once

#include <string>
#include <system_error>

namespace io {

enum class FileError {
    NotRegularFile = 1,
    UnsafeLink,
};

const std::error_category& FileErrorCategory();
std::error_code make_error_code(FileError error);

// A std::system_error reading "what 'path'".
[[noreturn]] void Throw(std::error_code code, const std::string& what, const std::string& path);
[[noreturn]] void ThrowErrno(int error, const std::string& what, const std::string& path);

} // namespace io

template <> struct std::is_error_code_enum<io::FileError> : std::true_type {};
