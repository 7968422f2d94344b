// SPDX-License-Identifier: MIT
#include "sandbox/BoundedDecoder.h"

#include "io/RegularFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

extern char** environ;

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRequestMagic = 0x47475251;  // "QRGG"
constexpr std::uint32_t kResponseMagic = 0x47475253; // "SRGG"
constexpr std::uint32_t kMaxReason = 4096;
constexpr auto kExitGrace = std::chrono::milliseconds(1000);

enum class Status : std::uint32_t { Picture = 0, Refused = 1, OutOfMemory = 2 };

struct Request {
    std::uint32_t magic = kRequestMagic;
    std::uint32_t box = 0;
    std::uint32_t cpuSeconds = 0;
    std::uint32_t memoryMiB = 0;
};
static_assert(sizeof(Request) == 16);

struct Response {
    std::uint32_t magic = kResponseMagic;
    std::uint32_t status = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t length = 0; // bytes that follow: the pixels, or the reason
};
static_assert(sizeof(Response) == 20);

[[noreturn]] void Refuse(const std::string& reason) {
    throw PictureDecodeError(reason);
}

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

enum class ReadEnd { Done, Closed, TimedOut };

// Reads exactly size bytes unless the worker goes away or the deadline passes.
ReadEnd ReadAll(int socket, void* data, std::size_t size, Clock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ReadEnd::TimedOut;
        pollfd p{socket, POLLIN, 0};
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
        if (got <= 0)
            return ReadEnd::Closed;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return ReadEnd::Done;
}

io::Fd OpenPicture(const std::string& path) {
    io::RegularFile file = io::RegularFile::Open(path);
    if (!file)
        Refuse(file.Reason());
    // What /proc shows as size 0 may block or consume on reading (/proc/kmsg).
    if (file.Status().st_size == 0)
        Refuse("the file is empty");
    return file.release();
}

std::string MiB(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

BoundedDecoder::BoundedDecoder(std::vector<std::string> workerCommand, DecoderLimits limits)
    : command_(std::move(workerCommand)), limits_(limits) {}

BoundedDecoder::~BoundedDecoder() {
    Stop(false);
}

std::string BoundedDecoder::TimeReason() const {
    const auto ms = limits_.wallClock.count();
    return "took longer than " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

std::string BoundedDecoder::MemoryReason() const {
    return "needed more than " + MiB(limits_.memoryBytes);
}

void BoundedDecoder::Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        Refuse(std::string("cannot start the picture decoder: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // The worker's own messages (Qt's, a decoder library's) are no part of ours.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : command_)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        Refuse(std::string("cannot start the picture decoder: ") + std::strerror(spawned));
    }
    worker_ = pid;
    socket_ = ends[0];
}

void BoundedDecoder::Stop(bool kill) {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    if (worker_ < 0)
        return;
    if (kill)
        ::kill(worker_, SIGKILL);
    // Without its socket the worker ends by itself; one that does not is killed.
    const auto deadline = Clock::now() + kExitGrace;
    int status = 0;
    while (::waitpid(worker_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(worker_, SIGKILL);
            ::waitpid(worker_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker_ = -1;
}

raster::ArgbImage BoundedDecoder::DecodeFitted(const std::string& path, int box) {
    const io::Fd fd = OpenPicture(path);
    return Ask(fd.Get(), box);
}

raster::ArgbImage BoundedDecoder::Ask(int fd, int box) {
    Request request;
    request.box = static_cast<std::uint32_t>(box);
    request.cpuSeconds = static_cast<std::uint32_t>(limits_.cpu.count());
    request.memoryMiB = static_cast<std::uint32_t>(limits_.memoryBytes >> 20);

    bool sent = false;
    // A worker that died between two pictures is started again once.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (worker_ < 0)
            Start();
        iovec io{&request, sizeof request};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        ssize_t n;
        while ((n = ::sendmsg(socket_, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        sent = n == static_cast<ssize_t>(sizeof request);
        if (!sent)
            Stop(true);
    }
    if (!sent)
        Refuse(CrashReason());

    const auto deadline = Clock::now() + limits_.wallClock;
    Response response;
    ReadEnd end = ReadAll(socket_, &response, sizeof response, deadline);
    std::vector<std::uint8_t> payload;
    if (end == ReadEnd::Done) {
        const bool picture = response.status == static_cast<std::uint32_t>(Status::Picture);
        const std::uint64_t expected = std::uint64_t{response.width} * response.height * 4;
        const bool framed =
            response.magic == kResponseMagic &&
            (picture ? response.width >= 1 && response.width <= request.box && response.height >= 1 &&
                           response.height <= request.box && response.length == expected
                     : response.status <= static_cast<std::uint32_t>(Status::OutOfMemory) &&
                           response.length <= kMaxReason);
        if (!framed) {
            Stop(true);
            Refuse(CrashReason());
        }
        payload.resize(response.length);
        end = ReadAll(socket_, payload.data(), payload.size(), deadline);
    }
    if (end == ReadEnd::TimedOut) {
        Stop(true);
        Refuse(TimeReason());
    }
    if (end == ReadEnd::Closed) {
        // Gone mid-picture: the way it ended says why.
        ::close(socket_);
        socket_ = -1;
        int status = 0;
        const auto grace = Clock::now() + kExitGrace;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(worker_, &status, WNOHANG)) == 0 && Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (reaped == 0) {
            ::kill(worker_, SIGKILL);
            ::waitpid(worker_, &status, 0);
        }
        worker_ = -1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            Refuse(TimeReason());
        if (WIFEXITED(status) && WEXITSTATUS(status) == kWorkerOutOfMemory)
            Refuse(MemoryReason());
        Refuse(CrashReason());
    }

    switch (static_cast<Status>(response.status)) {
    case Status::Picture: {
        raster::ArgbImage image;
        image.width = static_cast<int>(response.width);
        image.height = static_cast<int>(response.height);
        image.pixels.resize(payload.size() / 4);
        std::memcpy(image.pixels.data(), payload.data(), payload.size());
        return image;
    }
    case Status::Refused:
        Refuse(std::string(payload.begin(), payload.end()));
    case Status::OutOfMemory:
        Stop(false); // its heap may be in pieces: the next picture gets a fresh worker
        Refuse(MemoryReason());
    }
    Refuse(CrashReason());
}

namespace {

bool SendResponse(int socket, Status status, std::uint32_t width, std::uint32_t height, const void* payload,
                  std::size_t length) {
    Response response;
    response.status = static_cast<std::uint32_t>(status);
    response.width = width;
    response.height = height;
    response.length = static_cast<std::uint32_t>(length);
    return SendAll(socket, &response, sizeof response) && (length == 0 || SendAll(socket, payload, length));
}

bool SendReason(int socket, Status status, std::string reason) {
    reason.resize(std::min<std::size_t>(reason.size(), kMaxReason));
    return SendResponse(socket, status, 0, 0, reason.data(), reason.size());
}

[[maybe_unused]] std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void LimitCpu(std::uint32_t seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The limit counts the process's whole life, so each picture gets its seconds on top of what
    // the ones before used.
    const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = used + seconds;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

void LimitAddressSpace(std::uint32_t mib) {
#if defined(__SANITIZE_ADDRESS__)
    (void)mib; // the sanitizer's shadow memory is terabytes of address space
#else
    const rlim_t bytes = static_cast<rlim_t>(AddressSpaceInUse() + (std::uint64_t{mib} << 20));
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

} // namespace

int ServePictureRequests(int socket, const DecodeFunction& decode) {
    bool limitedMemory = false;
    for (;;) {
        Request request;
        iovec io{&request, sizeof request};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        ssize_t got;
        while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
        }
        if (got == 0)
            return 0; // the caller is done
        int fd = -1;
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(h), sizeof(int));
        }
        if (got != static_cast<ssize_t>(sizeof request) || request.magic != kRequestMagic || fd < 0 ||
            request.box == 0 || request.box > 1024)
            return 1;

        if (!limitedMemory) {
            LimitAddressSpace(request.memoryMiB);
            limitedMemory = true;
        }
        LimitCpu(request.cpuSeconds);
        bool ok = true;
        try {
            const raster::ArgbImage image = decode(fd, static_cast<int>(request.box));
            const auto width = static_cast<std::uint32_t>(image.width);
            const auto height = static_cast<std::uint32_t>(image.height);
            if (image.pixels.size() != std::size_t{width} * height)
                ok = SendReason(socket, Status::Refused, "the decoder gave a malformed picture");
            else
                ok = SendResponse(socket, Status::Picture, width, height, image.pixels.data(),
                                  image.pixels.size() * 4);
        } catch (const DecodeOutOfMemory& e) {
            SendReason(socket, Status::OutOfMemory, e.what());
            return kWorkerOutOfMemory;
        } catch (const std::bad_alloc&) {
            SendReason(socket, Status::OutOfMemory, "out of memory");
            return kWorkerOutOfMemory;
        } catch (const std::exception& e) {
            ok = SendReason(socket, Status::Refused, e.what());
        }
        ::close(fd);
        if (!ok)
            return 1;
    }
}

} // namespace sandbox
