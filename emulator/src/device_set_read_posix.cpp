// Reading a device-set file on POSIX systems, where the set may be a FIFO whose
// writer has not come yet.
#include "emulator/device_set_file.h"
#include "platform/interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu {

std::optional<std::string> readDeviceSetFile(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = path + ": " + why;
        return std::nullopt;
    };
    // Not blocking: a FIFO may keep the reader waiting for its writer, so the
    // wait is made in short polls that an interrupt request ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open the emulated device set");
    const std::string tooLarge =
        "more than " + std::to_string(kMaxDeviceSetFileBytes / (1024 * 1024)) + " MB: not an emulated device set";
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) > kMaxDeviceSetFileBytes) {
        ::close(fd);
        return fail(tooLarge);
    }
    // Read one byte past the limit, so that a device or pipe without an end is found out too.
    constexpr int kPollMs = 100;
    std::string text;
    char chunk[65536];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollMs);
        if (platform::interruptRequested()) {
            ::close(fd);
            return fail("reading the emulated device set was interrupted");
        }
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        ssize_t n = ready < 0 ? -1 : ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            const int readError = errno;
            ::close(fd);
            return fail(std::string("cannot read the emulated device set: ") + std::strerror(readError));
        }
        if (n == 0)
            break;
        text.append(chunk, std::size_t(n));
        if (text.size() > kMaxDeviceSetFileBytes) {
            ::close(fd);
            return fail(tooLarge);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace emu
