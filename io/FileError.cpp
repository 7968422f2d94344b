// SPDX-License-Identifier: MIT
#include "io/FileError.h"

namespace io {

namespace {

// Gives FileError codes their own category, so a code reads as the messages below and never
// clashes with errno values.
class FileErrorCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "glyphgrab.file"; }
    std::string message(int code) const override {
        switch (static_cast<FileError>(code)) {
        case FileError::NotRegularFile:
            return "not a regular file";
        case FileError::UnsafeLink:
            return "a link in a shared sticky folder, owned by another user";
        }
        // Any value outside the enumerators falls out of the switch to this text.
        return "unknown file error";
    }
};

} // namespace

const std::error_category& FileErrorCategory() {
    // One category object for the process, built on first use; error codes compare categories by
    // identity.
    static const FileErrorCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileError error) {
    return {static_cast<int>(error), FileErrorCategory()};
}

void Throw(std::error_code code, const std::string& what, const std::string& path) {
    // For example, what "Cannot write" and path "a.png" give "Cannot write 'a.png'".
    throw std::system_error(code, what + " '" + path + "'");
}

void ThrowErrno(int error, const std::string& what, const std::string& path) {
    // errno values go under the generic category, so callers can compare them with std::errc.
    Throw(std::error_code(error, std::generic_category()), what, path);
}

} // namespace io
