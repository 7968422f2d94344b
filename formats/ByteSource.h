// SPDX-License-Identifier: MIT
// Bounded reads of an untrusted file. The icon readers
// take the file through this, so a test hands them bytes in memory and the program a file
// descriptor that is read with pread, only the ranges the reader asks for.
#pragma once

#include "formats/ErrorOr.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace formats {

// Random access to a file's bytes. Every read is checked against the size and counted against a
// budget, so a hostile file cannot make a reader take more than a few megabytes whatever it claims.
class ByteSource {
public:
    static constexpr std::uint64_t DefaultBudget = 16u << 20;

    virtual ~ByteSource() = default;
    std::uint64_t Size() const { return size_; }
    // Exactly size bytes at offset, or the reason (Truncated past the end, TooLarge past the budget).
    ErrorOr<std::vector<std::uint8_t>> Read(std::uint64_t offset, std::uint64_t size);

protected:
    explicit ByteSource(std::uint64_t size, std::uint64_t budget) : size_(size), budget_(budget) {}
    virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;

private:
    std::uint64_t size_;
    std::uint64_t budget_;
};

class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes, std::uint64_t budget = DefaultBudget)
        : ByteSource(bytes.size(), budget), bytes_(bytes) {}

private:
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::span<const std::uint8_t> bytes_;
};

// Reads an open descriptor with pread; the caller keeps it open for the reader's life.
class FileBytes final : public ByteSource {
public:
    FileBytes(int fd, std::uint64_t size, std::uint64_t budget = DefaultBudget)
        : ByteSource(size, budget), fd_(fd) {}

private:
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    int fd_;
};

// Little-endian fields out of a buffer the caller has already checked the length of.
inline std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

} // namespace formats
