// SPDX-License-Identifier: MIT
#include "sandbox/BoundedDecoder.h"

#include "io/Fd.h"
#include "io/RegularFile.h"
#include "sandbox/WorkerLoop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Passed to posix_spawn, so the worker starts with the caller's environment.
extern char** environ;

namespace sandbox {

namespace {

using protocol::Clock;
using protocol::ReadEnd;
using protocol::Status;

// How long Stop(Ending::Ask) waits for a worker to exit by itself before it sends SIGKILL.
constexpr auto kExitGrace = std::chrono::milliseconds(1000);

// Whole mebibytes, rounded down: 536870912 >> 20 gives "512 MiB", and 1.5 MiB shows as "1 MiB".
std::string MiB(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// The error number is read only for CannotOpen and CannotStart. Refused gives an empty string
// here, because Unpack throws with the worker's own text instead.
std::string Text(DecodeFailure failure, const DecoderLimits& limits, int error) {
    switch (failure) {
    case DecodeFailure::NotRegularFile:
        return "not a regular file";
    case DecodeFailure::Empty:
        return "the file is empty";
    case DecodeFailure::CannotOpen:
        return std::strerror(error);
    case DecodeFailure::CannotStart:
        return std::string("cannot start the picture decoder: ") + std::strerror(error);
    case DecodeFailure::Crashed:
        return "picture decoder crashed";
    // Whole seconds are shown as seconds and anything else as milliseconds: 10000 gives "took
    // longer than 10 s", and 1500 gives "took longer than 1500 ms".
    case DecodeFailure::TimedOut: {
        const auto ms = limits.wallClock.count();
        return "took longer than " +
               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case DecodeFailure::OutOfMemory:
        return "needed more than " + MiB(limits.memoryBytes);
    case DecodeFailure::Refused:
        break; // the worker's own text
    }
    return {};
}

} // namespace

BoundedDecoder::BoundedDecoder(std::vector<std::string> workerCommand, DecoderLimits limits)
    : command_(std::move(workerCommand)), limits_(limits) {}

// Asks rather than kills, so destruction can wait up to kExitGrace for the worker to leave.
BoundedDecoder::~BoundedDecoder() {
    Stop(Ending::Ask);
}

// Always throws; with no error given, Text gets 0, which matters only for the two errno-based
// failures.
void BoundedDecoder::Fail(DecodeFailure failure, int error) const {
    throw PictureDecodeError(failure, Text(failure, limits_, error));
}

// The pair is SOCK_CLOEXEC, so the parent's end is not inherited. The worker's end is duplicated
// onto fd 0, and dup2 clears close-on-exec on that copy, so fd 0 survives the exec.
void BoundedDecoder::Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        Fail(DecodeFailure::CannotStart, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // The worker's own messages (Qt's, a decoder library's) are no part of ours.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv points into command_'s own strings, which stay alive for the call. argv[0] is used as a
    // path, since posix_spawn does no PATH search.
    for (std::string& arg : command_)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawn returns its error number and does not set errno.
    if (spawned != 0) {
        ::close(ends[0]);
        Fail(DecodeFailure::CannotStart, spawned);
    }
    worker_ = pid;
    socket_ = ends[0];
}

// The socket is closed first, so an asked worker sees end of file and exits by itself. Returns 0
// when no worker was running.
int BoundedDecoder::Stop(Ending ending) {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    if (worker_ < 0)
        return 0;
    if (ending == Ending::Kill)
        ::kill(worker_, SIGKILL);
    const auto deadline = Clock::now() + kExitGrace;
    int status = 0;
    // WNOHANG returns 0 while the child is alive. The loop polls every 2 ms until it is reaped,
    // and past the deadline it kills the child and waits for it.
    while (::waitpid(worker_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(worker_, SIGKILL);
            ::waitpid(worker_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Marks the worker gone, so the next request or Prestart starts a fresh one.
    worker_ = -1;
    return status;
}

void BoundedDecoder::Prestart() {
    if (worker_ < 0)
        Start();
}

// Refusal comes before anything is sent, so a bad path never reaches the worker. release hands the
// open descriptor over to io::Fd.
io::Fd BoundedDecoder::OpenPicture(const std::string& path) const {
    io::RegularFile file = io::RegularFile::Open(path);
    if (!file)
        Fail(file.refusal() == io::RegularFile::Refusal::NotRegular ? DecodeFailure::NotRegularFile
                                                                    : DecodeFailure::CannotOpen,
             file.error());
    // What /proc shows as size 0 may block or consume on reading (/proc/kmsg).
    if (file.Status().st_size == 0)
        Fail(DecodeFailure::Empty);
    return file.release();
}

raster::ArgbImage BoundedDecoder::DecodeFitted(const std::string& path, int box) {
    // A one-element array, so the single-box call goes through the same request and returns its
    // only picture.
    const int boxes[] = {box};
    return std::move(DecodeFitted(path, boxes).front());
}

std::vector<raster::ArgbImage> BoundedDecoder::DecodeFitted(const std::string& path,
                                                            std::span<const int> boxes, Fit fit) {
    // fd stays open in this io::Fd until Ask returns, which covers the time the worker receives it
    // over the socket.
    const io::Fd fd = OpenPicture(path);
    return Ask(fd.Get(), DecodeAsk{protocol::Source::Picture, 0, fit, {boxes.begin(), boxes.end()}}).images;
}

FittedPictures BoundedDecoder::DecodeFittedWithSvg(const std::string& path, std::span<const int> boxes) {
    const io::Fd fd = OpenPicture(path);
    return Ask(fd.Get(),
               DecodeAsk{protocol::Source::Picture, 0, Fit::Fill, {boxes.begin(), boxes.end()}, {}, true});
}

// The caller keeps ownership of fd. kind travels as a plain number in the request.
std::vector<raster::ArgbImage> BoundedDecoder::DecodeOwnIcon(int fd, formats::OwnIconKind kind,
                                                             formats::IconChoice choice,
                                                             std::span<const int> boxes) {
    return Ask(fd, DecodeAsk{protocol::Source::OwnIcon,
                             static_cast<std::uint32_t>(kind),
                             Fit::ShrinkOnly,
                             {boxes.begin(), boxes.end()},
                             choice})
        .images;
}

// Boxes are checked before any message is sent, so an invalid one throws std::invalid_argument and
// leaves the worker untouched.
FittedPictures BoundedDecoder::Ask(int fd, const DecodeAsk& ask) {
    std::vector<std::uint32_t> boxes;
    for (const int box : ask.boxes) {
        if (box < 1 || static_cast<std::uint32_t>(box) > protocol::kMaxBox)
            throw std::invalid_argument("a picture's box runs from 1 to 1024");
        boxes.push_back(static_cast<std::uint32_t>(box));
    }
    if (boxes.empty() || boxes.size() > protocol::kMaxBoxes)
        throw std::invalid_argument("a request asks for 1 to 256 boxes");
    protocol::Request request;
    request.source = static_cast<std::uint32_t>(ask.source);
    request.kind = ask.kind;
    request.fit = static_cast<std::uint32_t>(ask.fit);
    // The limits go with every request, so the worker applies the ones this decoder was built
    // with.
    request.cpuSeconds = static_cast<std::uint32_t>(limits_.cpu.count());
    request.memoryMiB = static_cast<std::uint32_t>(limits_.memoryBytes >> 20);
    request.boxes = static_cast<std::uint32_t>(boxes.size());
    request.choiceBy = static_cast<std::uint32_t>(ask.choice.by);
    request.choiceValue = ask.choice.value;
    request.vector = ask.vector ? 1 : 0;
    // The request and its boxes as one message, so the worker finds them together.
    std::vector<std::uint32_t> message(sizeof request / sizeof(std::uint32_t));
    std::memcpy(message.data(), &request, sizeof request);
    message.insert(message.end(), boxes.begin(), boxes.end());
    SendRequest(fd, message);

    // One deadline covers every box and the vector response, so wallClock bounds the whole request
    // and not each picture.
    const auto deadline = Clock::now() + limits_.wallClock;
    FittedPictures pictures;
    for (const std::uint32_t box : boxes) {
        const protocol::Response response = AwaitResponse(box, deadline);
        // Responses are read in the order of boxes. The first one that is refused or fails throws
        // and ends the whole request.
        pictures.images.push_back(Unpack(response, ReadPayload(response, deadline)));
    }
    if (ask.vector) {
        const protocol::Response response = AwaitVector(deadline);
        std::vector<std::uint8_t> payload = ReadPayload(response, deadline);
        // A Vector status carries the SVG bytes; any other status here carries the reason they
        // were not sent.
        if (response.status == static_cast<std::uint32_t>(Status::Vector))
            pictures.svg = std::move(payload);
        else
            pictures.noSvg.assign(payload.begin(), payload.end());
    }
    return pictures;
}

// Attempt 0 failing kills the worker, and attempt 1 then starts a new one. If that send fails too,
// the result is Crashed.
void BoundedDecoder::SendRequest(int fd, const std::vector<std::uint32_t>& message) {
    // A worker that died between two pictures is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (worker_ < 0)
            Start();
        if (protocol::SendDescriptor(socket_, fd, message.data(), message.size() * sizeof(std::uint32_t)))
            return;
        Stop(Ending::Kill);
    }
    Fail(DecodeFailure::Crashed);
}

// A header read in full within the deadline but framed for another box means the stream is out of
// step. The worker is then killed rather than read further.
protocol::Response BoundedDecoder::AwaitResponse(std::uint32_t box, Clock::time_point deadline) {
    protocol::Response response;
    if (const ReadEnd end = protocol::ReadAll(socket_, &response, sizeof response, deadline);
        end != ReadEnd::Done)
        Lost(end);
    if (!protocol::IsFramed(response, box)) {
        Stop(Ending::Kill);
        Fail(DecodeFailure::Crashed);
    }
    return response;
}

// Works like AwaitResponse but expects the vector frame that follows the last box.
protocol::Response BoundedDecoder::AwaitVector(Clock::time_point deadline) {
    protocol::Response response;
    if (const ReadEnd end = protocol::ReadAll(socket_, &response, sizeof response, deadline);
        end != ReadEnd::Done)
        Lost(end);
    if (!protocol::IsFramedVector(response)) {
        Stop(Ending::Kill);
        Fail(DecodeFailure::Crashed);
    }
    return response;
}

std::vector<std::uint8_t> BoundedDecoder::ReadPayload(const protocol::Response& response,
                                                      Clock::time_point deadline) {
    // Sized by the header's length; a length of 0 reads nothing and gives an empty payload.
    std::vector<std::uint8_t> payload(response.length);
    if (const ReadEnd end = protocol::ReadAll(socket_, payload.data(), payload.size(), deadline);
        end != ReadEnd::Done)
        Lost(end);
    return payload;
}

// The payload holds the pixels as 4-byte words. For example, 16x16 is 1024 bytes, or 256 pixels.
raster::ArgbImage BoundedDecoder::Unpack(const protocol::Response& response,
                                         const std::vector<std::uint8_t>& payload) {
    switch (static_cast<Status>(response.status)) {
    case Status::Picture: {
        raster::ArgbImage image;
        image.width = static_cast<int>(response.width);
        image.height = static_cast<int>(response.height);
        image.pixels.resize(payload.size() / 4);
        std::memcpy(image.pixels.data(), payload.data(), payload.size());
        return image;
    }
    // Refused leaves the worker running, since it answered in frame and can take the next picture.
    case Status::Refused:
        throw PictureDecodeError(DecodeFailure::Refused, std::string(payload.begin(), payload.end()));
    case Status::OutOfMemory:
        Stop(Ending::Ask); // its heap may be in pieces: the next picture gets a fresh worker
        Fail(DecodeFailure::OutOfMemory);
    case Status::Vector:
    case Status::NoVector:
        break;
    }
    Stop(Ending::Kill); // IsFramed lets no other status through
    Fail(DecodeFailure::Crashed);
}

// A timeout kills at once. Otherwise the worker has already gone away, and its wait status decides
// the reason: SIGXCPU, from the CPU limit, counts as TimedOut, kWorkerOutOfMemory as OutOfMemory,
// and anything else as Crashed.
void BoundedDecoder::Lost(ReadEnd end) {
    if (end == ReadEnd::TimedOut) {
        Stop(Ending::Kill);
        Fail(DecodeFailure::TimedOut);
    }
    // Gone mid-picture: the way it ended says why.
    const int status = Stop(Ending::Ask);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        Fail(DecodeFailure::TimedOut);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kWorkerOutOfMemory)
        Fail(DecodeFailure::OutOfMemory);
    Fail(DecodeFailure::Crashed);
}

} // namespace sandbox
