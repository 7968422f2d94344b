// SPDX-License-Identifier: MIT
// Where the icon writer's bytes go: one interface, so the same writer serves a file and memory.
//
// Write takes the whole span or throws; a sink never keeps part of a write silently. What a sink
// holds after a throw is unspecified, so a writer that must not leave half a file writes to a
// io::FileSink (through SinkFor), which keeps the target as it was until Commit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

class MemorySink final : public ByteSink {
public:
    explicit MemorySink(std::size_t reserve = 0) { bytes_.reserve(reserve); }
    void Write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A ByteSink over anything with Write(span) that takes all or throws, such as io::FileSink; the
// writer outlives the sink.
template <typename Writer> class SinkFor final : public ByteSink {
public:
    explicit SinkFor(Writer& writer) : writer_(writer) {}
    void Write(std::span<const std::uint8_t> bytes) override { writer_.Write(bytes); }

private:
    Writer& writer_;
};

} // namespace formats
