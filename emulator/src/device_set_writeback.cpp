// Writing back into a device-set file what its units keep across power-on.
#include "emulator/device_set_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace emu {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 65536;

std::string errnoText(int error) { return std::strerror(error); }

// Hidden and named after the file, so that one a killed write-back left
// behind is known for what it is.
std::string temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + ".saving-"; }

// The mode bits count for the superuser too, who could write anyway: a set
// marked read-only is meant to stay as it is.
bool readOnly(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file opened and locked against the write-backs of other processes. The
// lock sits on the file itself; whoever got it on a file that has since been
// replaced tries again on the new one.
class LockedFile {
public:
    explicit LockedFile(const fs::path& file)
    {
        for (;;) {
            fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd_ < 0) {
                error_ = errno;
                return;
            }
            int locked;
            do
                locked = ::flock(fd_, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            struct stat now {};
            if (locked != 0 || ::fstat(fd_, &status_) != 0 || ::stat(file.c_str(), &now) != 0) {
                error_ = errno;
                close();
                return;
            }
            if (sameFile(status_, now))
                return;
            close();
        }
    }
    ~LockedFile() { close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }
    const struct stat& status() const { return status_; }

    bool readAll(std::string* text) const
    {
        char chunk[kReadChunk];
        for (;;) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n == 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0)
                text->append(chunk, std::size_t(n));
            if (text->size() > kMaxDeviceSetFileBytes) {
                errno = EFBIG;  // replaced by something that is no device set
                return false;
            }
        }
    }

private:
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
        fd_ = -1;
    }

    int fd_ = -1;
    int error_ = 0;
    struct stat status_ {};
};

// Only ever called with the file locked: no write-back is under way, so any
// temporary of this file is one whose writer was killed.
void removeTemporariesOf(const fs::path& file)
{
    const std::string prefix = temporaryPrefix(file);
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

bool writeWhole(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The new text in a fresh temporary beside the file, with the file's owner
// and permissions, then renamed over it. False, with the reason, when any
// step fails; the temporary is gone again then.
bool replaceFile(const fs::path& file, const struct stat& original, const std::string& bytes, std::string* why)
{
    std::string temporary = (file.parent_path() / (temporaryPrefix(file) + "XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *why = "cannot create a temporary file beside it: " + errnoText(errno);
        return false;
    }
    bool written = ::fchmod(fd, original.st_mode & 07777) == 0 &&
                   (::geteuid() != 0 || ::fchown(fd, original.st_uid, original.st_gid) == 0) && writeWhole(fd, bytes) &&
                   ::fsync(fd) == 0;
    int error = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = written ? errno : error;
        ::unlink(temporary.c_str());
        *why = (written ? "cannot replace the file: " : "cannot be saved: ") + errnoText(error);
        return false;
    }
    // The rename itself outlives a power cut only once the folder is on disk.
    int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        static_cast<void>(::fsync(folder));
        ::close(folder);
    }
    return true;
}

}  // namespace

bool writeRevision(const std::string& path, const platform::UnitAddress& address, const std::string& revision,
                   std::string* error)
{
    return writeSettings(path, address, {{"revision", revision}}, error);
}

bool writeSettings(const std::string& path, const platform::UnitAddress& address, const SavedSettings& settings,
                   std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);  // a link is written through to its target
    if (ec)
        return fail("cannot be read: " + ec.message());
    if (!fs::is_regular_file(file, ec))
        return fail("is not a regular file; not replaced");
    if (readOnly(file))
        return fail("is read-only; not replaced");
    if (readOnly(file.parent_path()))
        return fail("is in a read-only folder; not replaced");

    const LockedFile locked(file);
    if (!locked.locked())
        return fail("cannot be locked: " + errnoText(locked.error()));
    removeTemporariesOf(file);
    std::string text;
    if (!locked.readAll(&text))
        return fail("cannot be read: " + errnoText(errno));
    std::optional<std::string> updated = std::move(text);
    for (const auto& [key, value] : settings)
        if (!(updated = withSetting(*updated, address, key, value)))
            return fail("the unit is no longer described in the file");
    std::string why;
    return replaceFile(file, locked.status(), *updated, &why) || fail(why);
}

void removeStaleTemporaries(const std::string& path)
{
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec))
        return;
    const LockedFile locked(file);
    if (locked.locked())
        removeTemporariesOf(file);
}

}  // namespace emu
