// SPDX-License-Identifier: MIT
#include "sandbox/WorkerProtocol.h"

#include "formats/IconGroups.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace sandbox::protocol {

namespace {

// Room for exactly one descriptor: any more that came are dropped by the kernel, not installed.
using Control = std::array<char, CMSG_SPACE(sizeof(int))>;

// Builds a message of one iovec and a control buffer with room for one descriptor. It points into
// io and control, so both must outlive the message.
msghdr Message(iovec& io, Control& control) {
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    return message;
}

} // namespace

// Checks every enum field against its last value and the box count against 1..kMaxBoxes. kind and
// choiceValue are not checked here.
bool IsFramed(const Request& request) {
    return request.magic == kRequestMagic && request.source <= static_cast<std::uint32_t>(Source::OwnIcon) &&
           request.fit <= static_cast<std::uint32_t>(Fit::ShrinkOnly) && request.boxes >= 1 &&
           request.boxes <= kMaxBoxes &&
           request.choiceBy <= static_cast<std::uint32_t>(formats::IconChoice::By::Id) && request.vector <= 1;
}

bool IsFramedBox(std::uint32_t box) {
    return box >= 1 && box <= kMaxBox;
}

bool IsFramed(const Response& response, std::uint32_t box) {
    if (response.magic != kResponseMagic)
        return false;
    // The width is checked against box before the multiply, and the product is taken in 64 bits.
    // For example, 1024 × 1024 × 4 must equal length exactly, 4194304.
    if (response.status == static_cast<std::uint32_t>(Status::Picture))
        return response.width >= 1 && response.width <= box && response.height >= 1 &&
               response.height <= box &&
               response.length == std::uint64_t{response.width} * response.height * 4;
    // Refused and OutOfMemory fall here, and Vector and NoVector (3 and 4) fail. A reason's width
    // and height are not examined.
    return response.status <= static_cast<std::uint32_t>(Status::OutOfMemory) &&
           response.length <= kMaxReason;
}

bool IsFramedVector(const Response& response) {
    if (response.magic != kResponseMagic || response.width != 0 || response.height != 0)
        return false;
    if (response.status == static_cast<std::uint32_t>(Status::Vector))
        return response.length >= 1 && response.length <= kMaxVector;
    return response.status == static_cast<std::uint32_t>(Status::NoVector) && response.length <= kMaxReason;
}

// Loops over partial sends and retries EINTR. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. A send of 0 counts as failure so the loop cannot spin.
bool SendAll(int socket, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

ReadEnd ReadAll(int socket, void* data, std::size_t size, Clock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        // The remaining time is recomputed each round and truncated to milliseconds, so under 1 ms
        // left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ReadEnd::TimedOut;
        pollfd p{socket, POLLIN, 0};
        // Poll waits at most 60 s at a time, and a timeout of 0 loops back to check the deadline.
        // For example, a deadline 10 s away polls up to 10000 ms.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadEnd::Closed;
        if (ready == 0)
            continue;
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returning 0 means the peer closed.
        if (got <= 0)
            return ReadEnd::Closed;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return ReadEnd::Done;
}

// The descriptor rides with the message, so a partial send is not resumed. It returns true only
// when one sendmsg took all size bytes.
bool SendDescriptor(int socket, int fd, const void* data, std::size_t size) {
    iovec io{const_cast<void*>(data), size};
    alignas(cmsghdr) Control control{};
    msghdr message = Message(io, control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    ssize_t sent;
    while ((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(size);
}

ssize_t ReceiveDescriptor(int socket, void* data, std::size_t size, io::Fd& fd) {
    iovec io{data, size};
    alignas(cmsghdr) Control control{};
    msghdr message = Message(io, control);
    ssize_t got;
    // MSG_CMSG_CLOEXEC sets close-on-exec as the descriptor arrives. A reply of 0 bytes carries no
    // descriptor.
    while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        return got;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            int received = -1;
            // memcpy is used because CMSG_DATA need not be aligned for int.
            std::memcpy(&received, CMSG_DATA(h), sizeof(int));
            fd.Reset(received);
        }
    }
    return got;
}

} // namespace sandbox::protocol
