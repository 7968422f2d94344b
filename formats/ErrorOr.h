// SPDX-License-Identifier: MIT
// The reasons a reader of an untrusted file gives up, and a value or the reason there is none, so a
// caller that must tell causes apart never guesses them from a string or from an empty result.
#pragma once

#include <utility>
#include <variant>

namespace formats {

enum class ReadError {
    Truncated,   // a header, table or image reaches past the end of the file
    NotThisKind, // the signature is not there: some other kind of file
    Malformed,   // a field holds a value the format does not allow
    TooLarge,    // a count, size or picture beyond what a 32-pixel icon can need
    Loop,        // a resource directory that refers back to itself
    NoIcon,      // well formed, but nothing to show
    Unsupported, // a form of entry we do not decode
    IoError,     // the file could not be read
    NoSuchIcon,  // the icon group asked for is not in the file
};

const char* Describe(ReadError error);

// A value or the reason there is none; never half of a value.
template <typename T, typename E = ReadError> class ErrorOr {
public:
    ErrorOr(T value) : value_(std::move(value)) {}
    ErrorOr(E error) : value_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<E>(value_); }

private:
    std::variant<T, E> value_;
};

} // namespace formats
