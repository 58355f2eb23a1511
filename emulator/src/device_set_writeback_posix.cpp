// The write-back's file lock and replacement on POSIX systems: flock on the file,
// a mkstemp temporary with the file's owner and mode, rename, fsync of the folder.
#include "emulator/device_set_file.h"
#include "locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu::detail {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 65536;

std::string errnoText(int error) { return std::strerror(error); }

// The mode bits count for the superuser too.
bool readOnly(const fs::path& path)
{
    struct stat st {};
    // A file counts as read-only if stat fails, no write bit is set, or access denies writing; the
    // 0222 test makes a 0444 file read-only even for root, whom access would let write.
    return ::stat(path.c_str(), &st) != 0 || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Device and inode name a file whatever path reaches it.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// write may take fewer bytes than asked, so the loop resumes at done; EINTR is retried, and a zero
// return fails rather than spinning.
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

}  // namespace

bool isReadOnlyFile(const fs::path& file) { return readOnly(file); }
bool isReadOnlyFolder(const fs::path& folder) { return readOnly(folder); }

// status is the fstat of the locked descriptor; replace copies its mode and owner to the
// temporary.
struct LockedFile::State {
    int fd = -1;
    int error = 0;
    struct stat status {};

    void close()
    {
        if (fd >= 0)
            ::close(fd);  // releases the lock
        fd = -1;
    }
};

LockedFile::LockedFile(const fs::path& file) : file_(file), state_(std::make_unique<State>())
{
    State& s = *state_;
    for (;;) {
        // O_NONBLOCK keeps open from waiting for a writer if the path has become a FIFO since it
        // was checked; reads of a regular file are unaffected.
        s.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (s.fd < 0) {
            s.error = errno;
            return;
        }
        int locked;
        // LOCK_EX without LOCK_NB waits until another write-back closes its descriptor.
        do
            locked = ::flock(s.fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat now {};
        // While waiting, another write-back may have renamed a new file over the path; the locked
        // descriptor would then hold the orphaned old file and exclude nobody, so the descriptor's
        // inode is compared with the path's and the loop retries on a mismatch.
        if (locked != 0 || ::fstat(s.fd, &s.status) != 0 || ::stat(file.c_str(), &now) != 0) {
            s.error = errno;
            s.close();
            return;
        }
        if (sameFile(s.status, now))
            return;
        s.close();
    }
}

LockedFile::~LockedFile() { state_->close(); }

bool LockedFile::locked() const { return state_->fd >= 0; }

std::string LockedFile::lockError() const { return errnoText(state_->error); }

bool LockedFile::readAll(std::string* text, std::string* why) const
{
    char chunk[kReadChunk];
    for (;;) {
        // An EINTR read leaves n negative, so nothing is appended and the loop reads again.
        ssize_t n = ::read(state_->fd, chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR) {
            *why = errnoText(errno);
            return false;
        }
        if (n > 0)
            text->append(chunk, std::size_t(n));
        if (text->size() > kMaxDeviceSetFileBytes) {
            *why = errnoText(EFBIG);  // replaced by something that is no device set
            return false;
        }
    }
}

bool LockedFile::replace(const std::string& bytes, std::string* why) const
{
    const struct stat& original = state_->status;
    // The temporary sits beside the file so that rename stays on one filesystem and swaps the file
    // in one step.
    std::string temporary = (file_.parent_path() / (temporaryPrefix(file_) + "XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *why = "cannot create a temporary file beside it: " + errnoText(errno);
        return false;
    }
    // The && chain stops at the first failing call, and errno from that call is saved before close
    // can change it; fchown is tried only as root, since other users cannot give a file to another
    // owner.
    bool written = ::fchmod(fd, original.st_mode & 07777) == 0 &&
                   (::geteuid() != 0 || ::fchown(fd, original.st_uid, original.st_gid) == 0) && writeWhole(fd, bytes) &&
                   ::fsync(fd) == 0;
    int error = errno;
    // close's result counts as well, because some filesystems report write errors only on close.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        // When everything was written the error comes from rename; otherwise it is the one saved
        // before close.
        error = written ? errno : error;
        ::unlink(temporary.c_str());
        *why = (written ? "cannot replace the file: " : "cannot be saved: ") + errnoText(error);
        return false;
    }
    // The rename itself outlives a power cut only once the folder is on disk.
    int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // The result is ignored: the file is already replaced, so true is returned either way.
        static_cast<void>(::fsync(folder));
        ::close(folder);
    }
    return true;
}

}  // namespace emu::detail
