// SPDX-License-Identifier: MIT
// What the caller and the picture worker say to each other over their socket, written once for
// both sides.
//
// The caller sends a Request with the open file attached (SCM_RIGHTS), followed by its boxes, one
// uint32 each. The worker answers with one Response and its payload for each box in turn: the fitted
// pixels (width x height, 4 bytes each); or, in place of all of them, one reason of at most
// kMaxReason bytes. A request that asks for the vector picture gets one Response more after the
// pictures: the SVG bytes that were drawn (at most kMaxVector), or none with a reason of why not
// (empty when the file was no SVG). Neither side reads past a frame that fails its check, so a worker gone
// wrong cannot make the caller hold more than the boxes it asked for.
#pragma once

#include "io/Fd.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sandbox::protocol {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kRequestMagic = 0x47475251;  // "QRGG"
inline constexpr std::uint32_t kResponseMagic = 0x47475253; // "SRGG"
inline constexpr std::uint32_t kMaxBox = 1024;
inline constexpr std::uint32_t kMaxBoxes = 256;
inline constexpr std::uint32_t kMaxReason = 4096;
inline constexpr std::uint32_t kMaxVector = std::uint32_t{4} << 20;

// Picture, Refused and OutOfMemory answer a box; Vector and NoVector only the vector part.
enum class Status : std::uint32_t { Picture = 0, Refused = 1, OutOfMemory = 2, Vector = 3, NoVector = 4 };

// What the file is to the worker: a picture of any format it reads, or a file that carries an icon
// of its own, read by the reader of that kind (formats::OwnIconKind).
enum class Source : std::uint32_t { Picture = 0, OwnIcon = 1 };

// How a picture meets its box: a smaller one is enlarged to fill it (what --image draws), or it is
// only ever scaled down (an icon as the desktop shows it). A vector picture is always drawn to fill.
enum class Fit : std::uint32_t { Fill = 0, ShrinkOnly = 1 };

struct Request {
    std::uint32_t magic = kRequestMagic;
    std::uint32_t source = 0;
    std::uint32_t kind = 0; // of an OwnIcon source
    std::uint32_t fit = 0;
    std::uint32_t cpuSeconds = 0;
    std::uint32_t memoryMiB = 0;
    std::uint32_t boxes = 0;    // how many follow
    std::uint32_t choiceBy = 0; // of an OwnIcon source: formats::IconChoice::By
    std::uint32_t choiceValue = 0;
    std::uint32_t vector = 0; // 1: the checked SVG back too, when the file is one
};
static_assert(sizeof(Request) == 40);

struct Response {
    std::uint32_t magic = kResponseMagic;
    std::uint32_t status = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t length = 0; // bytes that follow: the pixels, or the reason
};
static_assert(sizeof(Response) == 20);

// The frame checks. A request asks for 1 to kMaxBoxes boxes, each of 1 to kMaxBox; a response to a
// box is a picture of 1 to box on each side whose length is exactly its pixels, or a reason within
// kMaxReason.
bool IsFramed(const Request& request);
bool IsFramedBox(std::uint32_t box);
bool IsFramed(const Response& response, std::uint32_t box);
// The vector part: 1 to kMaxVector bytes of SVG, or no SVG with a reason within kMaxReason; no size.
bool IsFramedVector(const Response& response);

// All size bytes, or false once the socket fails (never SIGPIPE).
bool SendAll(int socket, const void* data, std::size_t size);

enum class ReadEnd { Done, Closed, TimedOut };

// Exactly size bytes, unless the other side goes away or the deadline passes.
ReadEnd ReadAll(int socket, void* data, std::size_t size, Clock::time_point deadline);

// One message of size bytes with fd attached; true when all of it went.
bool SendDescriptor(int socket, int fd, const void* data, std::size_t size);

// One message of at most size bytes and the descriptor attached to it, if any (close-on-exec).
// Returns what recvmsg does: the bytes, 0 once the other side has closed, -1 on an error.
ssize_t ReceiveDescriptor(int socket, void* data, std::size_t size, io::Fd& fd);

} // namespace sandbox::protocol
