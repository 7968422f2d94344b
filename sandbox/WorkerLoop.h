// SPDX-License-Identifier: MIT
// The picture worker's side: a loop that takes one request at a time from the caller, puts the
// limits the request carries on this process and answers with what the decoder made of the file.
//
// The worker trusts nothing it decodes: a decoder that crashes, loops or swells takes the process
// with it, and the caller (BoundedDecoder) tells why from the way it ended. A request that is not
// well framed ends the loop, since the caller is then not the one it should be.
#pragma once

#include "formats/IconGroups.h"
#include "raster/ArgbImage.h"
#include "sandbox/WorkerProtocol.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sandbox {

// What a decoder reports besides a picture.
class DecodeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class DecodeOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one request asks of the file: how to read it, and a picture for each box, all made under
// one clock and one memory cap.
struct DecodeAsk {
    protocol::Source source = protocol::Source::Picture;
    std::uint32_t kind = 0;
    protocol::Fit fit = protocol::Fit::Fill;
    std::vector<int> boxes;
    formats::IconChoice choice{}; // of an OwnIcon source
    bool vector = false;          // the checked SVG wanted back as well
};

// What a decoder made of the file: a picture for each box, and, when the file was an SVG that
// passed the check, the very bytes the pictures were drawn from.
struct DecodedPictures {
    std::vector<raster::ArgbImage> images;
    std::optional<std::vector<std::uint8_t>> svg;
};

// decode(fd, ask) for each request until the caller closes the socket: one picture for each box,
// in order, none larger than its box, then the SVG when the request asks for it. decode throws DecodeRefused
// with a reason or DecodeOutOfMemory. Returns the process's exit code: 0 when the caller is done,
// kWorkerOutOfMemory after running out of memory, 1 when the socket or a request failed.
using DecodeFunction = std::function<DecodedPictures(int fd, const DecodeAsk& ask)>;
int ServePictureRequests(int socket, const DecodeFunction& decode);

// The exit code of a worker that ran out of memory, and so could not say so over the socket.
inline constexpr int kWorkerOutOfMemory = 86;

// RLIMIT_CPU: seconds more of processor time from now, on top of what the process used so far.
void LimitCpu(std::uint32_t seconds);

// RLIMIT_AS: mib more address space than the process holds now. Left out under AddressSanitizer,
// whose shadow memory alone is larger.
void LimitAddressSpace(std::uint32_t mib);

} // namespace sandbox
