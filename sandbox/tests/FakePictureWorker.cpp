// SPDX-License-Identifier: MIT
// A picture worker whose pictures say how it should misbehave: the file's first byte picks it, and
// for a malformed frame ('F') or the vector part ('V') the second byte picks the fault.
#include "sandbox/WorkerLoop.h"
#include "sandbox/WorkerProtocol.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

namespace protocol = sandbox::protocol;

// A response the caller must not accept, followed by as many bytes as it claims, so that only the
// frame check keeps the caller from taking it for an answer. Then waits to be killed.
[[noreturn]] void SendMalformed(char fault, std::uint32_t box) {
    protocol::Response response; // a good box x 1 picture, until the fault
    response.width = box;
    response.height = 1;
    response.length = box * 4;
    switch (fault) {
    case 'm':
        response.magic = protocol::kRequestMagic;
        break;
    case 'l':
        response.length += 4;
        break;
    case 's':
        response.length -= 4;
        break;
    case 'w':
        response.width = box + 1;
        response.length = response.width * 4;
        break;
    case 't':
        response.height = box + 1;
        response.length = box * response.height * 4;
        break;
    case '0':
        response.width = 0;
        response.length = 0;
        break;
    case 'r':
        response.status = static_cast<std::uint32_t>(protocol::Status::Refused);
        response.width = response.height = 0;
        response.length = protocol::kMaxReason + 1;
        break;
    case 'u':
        response.status = static_cast<std::uint32_t>(protocol::Status::OutOfMemory) + 1;
        response.width = response.height = 0;
        response.length = 4;
        break;
    default:
        break;
    }
    const std::vector<std::uint8_t> payload(response.length, std::uint8_t{'x'});
    protocol::SendAll(STDIN_FILENO, &response, sizeof response);
    protocol::SendAll(STDIN_FILENO, payload.data(), payload.size());
    for (;;)
        ::pause();
}

// Good pictures for every box, then a vector part the caller must not accept, as many bytes
// following as it claims. Then waits to be killed.
[[noreturn]] void SendMalformedVector(char fault, const std::vector<int>& boxes) {
    protocol::Response vector;
    vector.status = static_cast<std::uint32_t>(protocol::Status::Vector);
    vector.length = 6;
    switch (fault) {
    case 'L':
        vector.length = protocol::kMaxVector + 1;
        break;
    case 'Z':
        vector.length = 0;
        break;
    case 'W':
        vector.width = 6;
        break;
    case 'P': // a picture where the vector belongs
        vector.status = static_cast<std::uint32_t>(protocol::Status::Picture);
        vector.width = vector.height = 1;
        vector.length = 4;
        break;
    case 'R':
        vector.status = static_cast<std::uint32_t>(protocol::Status::NoVector);
        vector.length = protocol::kMaxReason + 1;
        break;
    case 'S': { // the vector where the first picture belongs
        const std::vector<std::uint8_t> svg(6, std::uint8_t{'<'});
        protocol::SendAll(STDIN_FILENO, &vector, sizeof vector);
        protocol::SendAll(STDIN_FILENO, svg.data(), svg.size());
        for (;;)
            ::pause();
    }
    default:
        break;
    }
    for (const int box : boxes) {
        protocol::Response picture;
        picture.width = static_cast<std::uint32_t>(box);
        picture.height = 1;
        picture.length = picture.width * 4;
        const std::vector<std::uint8_t> pixels(picture.length, std::uint8_t{0xff});
        protocol::SendAll(STDIN_FILENO, &picture, sizeof picture);
        protocol::SendAll(STDIN_FILENO, pixels.data(), pixels.size());
    }
    const std::vector<std::uint8_t> payload(vector.length, std::uint8_t{'<'});
    protocol::SendAll(STDIN_FILENO, &vector, sizeof vector);
    protocol::SendAll(STDIN_FILENO, payload.data(), payload.size());
    for (;;)
        ::pause();
}

std::vector<raster::ArgbImage> Pictures(int fd, const sandbox::DecodeAsk& ask);

sandbox::DecodedPictures Behave(int fd, const sandbox::DecodeAsk& ask) {
    char what[2] = {};
    if (::pread(fd, what, 2, 0) < 1)
        throw sandbox::DecodeRefused("unreadable");
    if (what[0] != 'V')
        return {Pictures(fd, ask), std::nullopt};
    // An SVG: the file's bytes from the third on ('g'), or more than the caller takes ('b').
    if (what[1] == 'g' || what[1] == 'b') {
        std::vector<std::uint8_t> svg(what[1] == 'b' ? protocol::kMaxVector + 1 : 64);
        const ssize_t got = ::pread(fd, svg.data(), svg.size(), 2);
        svg.resize(what[1] == 'b' ? svg.size() : static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        return {Pictures(fd, ask), std::move(svg)};
    }
    SendMalformedVector(what[1], ask.boxes);
}

std::vector<raster::ArgbImage> Pictures(int fd, const sandbox::DecodeAsk& ask) {
    const int box = ask.boxes.front();
    char what[2] = {};
    if (::pread(fd, what, 2, 0) < 1)
        throw sandbox::DecodeRefused("unreadable");
    switch (what[0]) {
    case 'C': // crash
        ::raise(SIGSEGV);
        break;
    case 'H': // hang without using the processor
        for (;;)
            ::pause();
    case 'S': { // spin
        volatile std::uint64_t n = 0;
        for (;;)
            n = n + 1;
    }
    case 'M': { // swell until the address space runs out
        // Address space, one touched byte a block: the cap is met at once however busy the
        // machine, where filling each block could outlast the clock.
        std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
        for (;;) {
            blocks.emplace_back(new std::uint8_t[std::size_t{16} << 20]);
            *static_cast<volatile std::uint8_t*>(blocks.back().get()) = 1;
        }
    }
    case 'R':
        throw sandbox::DecodeRefused("refused on purpose");
    case 'F':
        SendMalformed(what[1], static_cast<std::uint32_t>(box));
    case 'W': // wide: one pixel more than the box
        return {raster::ArgbImage{box + 1, 1, std::vector<std::uint32_t>(static_cast<std::size_t>(box) + 1)}};
    default:
        break;
    }
    // Good pictures: box x 1 pixels holding the worker's process id, so a test sees reuse; slowly
    // ('D'), a fifth of a second each.
    std::vector<raster::ArgbImage> images;
    for (const int side : ask.boxes) {
        if (what[0] == 'D')
            ::usleep(200'000);
        raster::ArgbImage image;
        image.width = side;
        image.height = 1;
        image.pixels.assign(static_cast<std::size_t>(side), static_cast<std::uint32_t>(::getpid()));
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

int main() {
    return sandbox::ServePictureRequests(STDIN_FILENO, Behave);
}
