// SPDX-License-Identifier: MIT
#include "sandbox/WorkerLoop.h"

#include "io/Fd.h"
#include "sandbox/WorkerProtocol.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <string>

namespace sandbox {

namespace {

using protocol::Status;

// Writes the fixed 20-byte header, then the payload. A zero length sends no payload, so payload
// may then be null. length is narrowed to 32 bits; each caller keeps it within a frame bound
// first: kMaxReason, kMaxVector, or a picture no larger than its box.
bool SendResponse(int socket, Status status, std::uint32_t width, std::uint32_t height, const void* payload,
                  std::size_t length) {
    protocol::Response response;
    response.status = static_cast<std::uint32_t>(status);
    response.width = width;
    response.height = height;
    response.length = static_cast<std::uint32_t>(length);
    return protocol::SendAll(socket, &response, sizeof response) &&
           (length == 0 || protocol::SendAll(socket, payload, length));
}

// Cuts the reason to kMaxReason bytes so that the caller's frame check accepts it. For example, a
// 5000-byte exception message goes out as its first 4096 bytes. Width and height are always 0.
bool SendReason(int socket, Status status, std::string reason) {
    reason.resize(std::min<std::size_t>(reason.size(), protocol::kMaxReason));
    return SendResponse(socket, status, 0, 0, reason.data(), reason.size());
}

// The first field of statm is the total program size in pages, so multiplying by the page size
// gives bytes. An unreadable file leaves pages at 0.
[[maybe_unused]] std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

void LimitCpu(std::uint32_t seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The limit counts the process's whole life, so each picture gets its seconds on top of what
    // the ones before used.
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    // Only the soft limit moves, and it never goes above a finite hard limit.
    limit.rlim_cur = used + seconds;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

void LimitAddressSpace(std::uint32_t mib) {
#if defined(__SANITIZE_ADDRESS__)
    (void)mib; // the sanitizer's shadow memory is terabytes of address space
#else
    // Soft and hard limits are set alike. For example, 300 MiB in use and mib 512 give 812 MiB. An
    // unprivileged process cannot raise the hard limit again.
    const rlim_t bytes = static_cast<rlim_t>(AddressSpaceInUse() + (std::uint64_t{mib} << 20));
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

namespace {

// The request's boxes, which follow it on the socket.
bool ReceiveAsk(int socket, const protocol::Request& request, DecodeAsk& ask) {
    // IsFramed has already held the count to 1..kMaxBoxes, so this vector is at most 1 KiB.
    std::vector<std::uint32_t> boxes(request.boxes);
    // The caller writes them together with the request, so they are there at once.
    const auto deadline = protocol::Clock::now() + std::chrono::seconds(10);
    if (protocol::ReadAll(socket, boxes.data(), boxes.size() * sizeof(std::uint32_t), deadline) !=
        protocol::ReadEnd::Done)
        return false;
    // The casts only produce declared enum values, because IsFramed checked each range. ask is
    // reused across requests, so every field is overwritten and boxes cleared.
    ask.source = static_cast<protocol::Source>(request.source);
    ask.kind = request.kind;
    ask.fit = static_cast<protocol::Fit>(request.fit);
    ask.choice = {static_cast<formats::IconChoice::By>(request.choiceBy), request.choiceValue};
    ask.vector = request.vector == 1;
    ask.boxes.clear();
    for (const std::uint32_t box : boxes) {
        // A box outside 1..kMaxBox fails the whole request, which ends the worker.
        if (!protocol::IsFramedBox(box))
            return false;
        ask.boxes.push_back(static_cast<int>(box));
    }
    return true;
}

// After the pictures: the SVG they were drawn from, or why there is none to hand back.
bool SendVector(int socket, const std::optional<std::vector<std::uint8_t>>& svg) {
    // nullopt means the file was no SVG, answered as NoVector with an empty reason.
    if (!svg)
        return SendResponse(socket, Status::NoVector, 0, 0, nullptr, 0);
    // These bounds are the ones the caller's IsFramedVector demands.
    if (svg->empty() || svg->size() > protocol::kMaxVector)
        return SendReason(socket, Status::NoVector,
                          svg->empty() ? "the SVG is empty" : "the SVG is larger than 4 MiB");
    return SendResponse(socket, Status::Vector, 0, 0, svg->data(), svg->size());
}

bool SendPictures(int socket, const DecodedPictures& decoded, const DecodeAsk& ask) {
    const std::vector<raster::ArgbImage>& images = decoded.images;
    // Every image is checked before any is sent, so the caller gets either all the pictures or one
    // reason in their place. For example, 3 boxes but 2 images give a single Refused.
    if (images.size() != ask.boxes.size())
        return SendReason(socket, Status::Refused, "the decoder gave a picture too few or too many");
    for (std::size_t i = 0; i < images.size(); ++i) {
        const raster::ArgbImage& image = images[i];
        if (!image.WellFormed() || image.width > ask.boxes[i] || image.height > ask.boxes[i])
            return SendReason(socket, Status::Refused, "the decoder gave a malformed picture");
    }
    for (const raster::ArgbImage& image : images)
        if (!SendResponse(socket, Status::Picture, static_cast<std::uint32_t>(image.width),
                          static_cast<std::uint32_t>(image.height), image.pixels.data(),
                          image.pixels.size() * 4))
            return false;
    // The vector part comes only after all the pictures, and only when asked for.
    return !ask.vector || SendVector(socket, decoded.svg);
}

} // namespace

int ServePictureRequests(int socket, const DecodeFunction& decode) {
    bool limitedMemory = false;
    DecodeAsk ask;
    for (;;) {
        protocol::Request request;
        io::Fd fd;
        const ssize_t got = protocol::ReceiveDescriptor(socket, &request, sizeof request, fd);
        // recvmsg returns 0 on an orderly close of the socket.
        if (got == 0)
            return 0; // the caller is done
        // A short header, no attached descriptor, a bad frame or unreadable boxes all end the loop
        // with 1.
        if (got != static_cast<ssize_t>(sizeof request) || !fd || !protocol::IsFramed(request) ||
            !ReceiveAsk(socket, request, ask))
            return 1;

        // Once: the hard limit cannot be raised again, and what the worker holds at its first
        // request (Qt, its fonts) is not the picture's.
        if (!limitedMemory) {
            LimitAddressSpace(request.memoryMiB);
            limitedMemory = true;
        }
        // This is set for every request, each getting its own seconds on top of the time used so
        // far.
        LimitCpu(request.cpuSeconds);
        bool ok = true;
        try {
            ok = SendPictures(socket, decode(fd.Get(), ask), ask);
        } catch (const DecodeOutOfMemory& e) {
            SendReason(socket, Status::OutOfMemory, e.what());
            return kWorkerOutOfMemory;
        } catch (const std::bad_alloc&) {
            SendReason(socket, Status::OutOfMemory, "out of memory");
            return kWorkerOutOfMemory;
        } catch (const std::exception& e) {
            // DecodeRefused lands here. The worker answers Refused and keeps serving if the send
            // succeeds.
            ok = SendReason(socket, Status::Refused, e.what());
        }
        if (!ok)
            return 1;
    }
}

} // namespace sandbox
