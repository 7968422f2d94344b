// SPDX-License-Identifier: MIT
// Untrusted pictures decoded in a worker process with hard limits, so a decoder that crashes,
// loops or swells ends that one picture with a reason and the caller goes on with the next.
//
// One worker serves a whole run: it is started at the first picture (or ahead of it), reused for
// every picture after, and started again only after it died or was killed. The caller opens the
// file (a regular file of more than 0 bytes, or it is refused unread) and the worker gets only that
// open file, through a socket, and hands back only the fitted pixels in length-checked frames
// (sandbox/WorkerProtocol.h; the worker's side is sandbox/WorkerLoop.h).
//
// Limits, for one input whatever the number of sizes asked of it: address space (RLIMIT_AS)
// 512 MiB above what the worker holds when it is ready, CPU time (RLIMIT_CPU) 10 s, and 10 s of
// wall-clock time enforced by the caller, which kills the worker then. Under AddressSanitizer the
// address-space limit is left out: its shadow memory alone is larger.
#pragma once

#include "formats/OwnIconReaders.h"
#include "io/Fd.h"
#include "raster/ArgbImage.h"
#include "sandbox/WorkerLoop.h"
#include "sandbox/WorkerProtocol.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sandbox {

struct DecoderLimits {
    std::uint64_t memoryBytes = std::uint64_t{512} << 20;
    std::chrono::seconds cpu{10};
    std::chrono::milliseconds wallClock{10'000};
};

// Why a picture was not decoded, and the text the user reads for it:
enum class DecodeFailure {
    NotRegularFile, // "not a regular file"
    Empty,          // "the file is empty"
    CannotOpen,     // the system's text for the error, as "No such file or directory"
    CannotStart,    // "cannot start the picture decoder: " and the system's text
    Crashed,        // "picture decoder crashed"
    TimedOut,       // "took longer than 10 s", from the wall-clock limit
    OutOfMemory,    // "needed more than 512 MiB", from the memory limit
    Refused,        // the worker's decoder's own text, as "cannot read the picture: ..."
};

class PictureDecodeError : public std::runtime_error {
public:
    PictureDecodeError(DecodeFailure reason, const std::string& text)
        : std::runtime_error(text), reason_(reason) {}
    DecodeFailure reason() const { return reason_; }

private:
    DecodeFailure reason_;
};

// Pictures of one file and, where it was an SVG that passed the worker's check, the bytes they
// were drawn from: its DOCTYPE expanded, a .svgz inflated. noSvg says why an SVG's bytes did not
// come back (larger than protocol::kMaxVector); it is empty when the file was no SVG.
struct FittedPictures {
    std::vector<raster::ArgbImage> images;
    std::optional<std::vector<std::uint8_t>> svg;
    std::string noSvg;
};

class BoundedDecoder {
public:
    // workerCommand: the program and its arguments; it must call ServePictureRequests on fd 0.
    explicit BoundedDecoder(std::vector<std::string> workerCommand, DecoderLimits limits = {});
    BoundedDecoder(const BoundedDecoder&) = delete;
    BoundedDecoder& operator=(const BoundedDecoder&) = delete;
    ~BoundedDecoder();

    using Fit = protocol::Fit;

    // The picture at path, at most box x box, straight alpha. Throws PictureDecodeError.
    raster::ArgbImage DecodeFitted(const std::string& path, int box);
    // The picture at path fitted within each of boxes, in one request. Throws PictureDecodeError.
    std::vector<raster::ArgbImage> DecodeFitted(const std::string& path, std::span<const int> boxes,
                                                Fit fit = Fit::Fill);
    // The same, and the checked SVG back when the picture is one, still in one request.
    FittedPictures DecodeFittedWithSvg(const std::string& path, std::span<const int> boxes);
    // The icon the open file fd carries (the group chosen), read in the worker by the reader of
    // kind and fitted within each of boxes, never enlarged. Throws PictureDecodeError.
    std::vector<raster::ArgbImage> DecodeOwnIcon(int fd, formats::OwnIconKind kind,
                                                 formats::IconChoice choice, std::span<const int> boxes);

    // Starts the worker now, so that the first picture need not wait for it.
    void Prestart();

private:
    // Asked, a worker ends by itself once its socket is closed, and is killed only when it has not
    // within a grace period; killed, it is killed at once.
    enum class Ending { Ask, Kill };

    void Start();
    // Closes the socket and reaps the worker. Returns its wait status, 0 when there was none.
    int Stop(Ending ending);

    // The steps of one request: send the file and the boxes, then for each box await the response
    // header within the one deadline, read its payload, and make a picture or a reason of them.
    FittedPictures Ask(int fd, const DecodeAsk& ask);
    void SendRequest(int fd, const std::vector<std::uint32_t>& message);
    protocol::Response AwaitResponse(std::uint32_t box, protocol::Clock::time_point deadline);
    protocol::Response AwaitVector(protocol::Clock::time_point deadline);
    std::vector<std::uint8_t> ReadPayload(const protocol::Response& response,
                                          protocol::Clock::time_point deadline);
    raster::ArgbImage Unpack(const protocol::Response& response, const std::vector<std::uint8_t>& payload);
    // The worker went quiet or away mid-picture: the reason is the deadline or the way it ended.
    [[noreturn]] void Lost(protocol::ReadEnd end);

    [[noreturn]] void Fail(DecodeFailure failure, int error = 0) const;
    // The open regular file at path, refused unread when it is not one or is empty.
    io::Fd OpenPicture(const std::string& path) const;

    std::vector<std::string> command_;
    DecoderLimits limits_;
    pid_t worker_ = -1;
    int socket_ = -1;
};

} // namespace sandbox
