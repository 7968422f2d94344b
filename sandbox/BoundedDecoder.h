// SPDX-License-Identifier: MIT
// Untrusted pictures decoded in a worker process with hard limits, so a decoder that crashes,
// loops or swells ends that one picture with a reason and the caller goes on with the next.
//
// One worker serves a whole run: it is started at the first picture, reused for every picture
// after, and started again only after it died or was killed. The caller opens the file (a
// regular file of more than 0 bytes, or it is refused unread) and the worker gets only that open
// file, through a socket, and hands back only the fitted pixels in a length-checked frame.
//
// Limits: address space (RLIMIT_AS) 512 MiB above what the worker holds when it is ready, CPU time
// (RLIMIT_CPU) 10 s a picture, and 10 s of wall-clock time a picture enforced by the caller, which
// kills the worker then. Under AddressSanitizer the address-space limit is left out: its shadow
// memory alone is larger.
#pragma once

#include "raster/ArgbImage.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sandbox {

struct DecoderLimits {
    std::uint64_t memoryBytes = std::uint64_t{512} << 20;
    std::chrono::seconds cpu{10};
    std::chrono::milliseconds wallClock{10'000};
};

class PictureDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BoundedDecoder {
public:
    // workerCommand: the program and its arguments; it must call ServePictureRequests on fd 0.
    explicit BoundedDecoder(std::vector<std::string> workerCommand, DecoderLimits limits = {});
    BoundedDecoder(const BoundedDecoder&) = delete;
    BoundedDecoder& operator=(const BoundedDecoder&) = delete;
    ~BoundedDecoder();

    // The picture at path, at most box x box, straight alpha. Throws PictureDecodeError with the
    // reason ("not a regular file", "picture decoder crashed", "took longer than 10 s", ...).
    raster::ArgbImage DecodeFitted(const std::string& path, int box);

    // The reasons, as the limits make them.
    std::string CrashReason() const { return "picture decoder crashed"; }
    std::string TimeReason() const;
    std::string MemoryReason() const;

private:
    void Start();
    void Stop(bool kill);
    raster::ArgbImage Ask(int fd, int box);

    std::vector<std::string> command_;
    DecoderLimits limits_;
    pid_t worker_ = -1;
    int socket_ = -1;
};

// What the worker's decoder reports besides a picture.
class DecodeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class DecodeOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The worker's side: decode(fd, box) for each request until the caller closes the socket. decode
// throws DecodeRefused with a reason or DecodeOutOfMemory. Each request carries the limits, which
// the worker applies to itself before it decodes. Returns the process's exit code.
using DecodeFunction = std::function<raster::ArgbImage(int fd, int box)>;
int ServePictureRequests(int socket, const DecodeFunction& decode);

// The exit code of a worker that ran out of memory.
inline constexpr int kWorkerOutOfMemory = 86;

} // namespace sandbox
