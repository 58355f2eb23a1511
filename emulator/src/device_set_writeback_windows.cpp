// The write-back's file lock and replacement on Windows: LockFileEx on the file, a
// fresh temporary beside it, MoveFileExW over the file.
#include "emulator/device_set_file.h"
#include "locked_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>

namespace emu::detail {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kReadChunk = 65536;
// Other handles may read, write and delete while this one is open; delete sharing is what lets
// MoveFileExW replace a file that the lock handle still holds open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string systemErrorText(DWORD error)
{
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    // FormatMessage ends its text with a line break, which is trimmed; with no text at all the
    // number is shown, as "error 5".
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        --n;
    return n > 0 ? std::string(text, n) : "error " + std::to_string(error);
}

// Volume serial and file index name a file whatever path reaches it, like device and inode.
bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

HANDLE openShared(const fs::path& file, DWORD access)
{
    return CreateFileW(file.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool identify(const fs::path& file, BY_HANDLE_FILE_INFORMATION* info)
{
    // Access 0 only queries the file, so no read rights are needed.
    HANDLE h = openShared(file, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

bool writeWhole(HANDLE h, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        // Each call is capped at 1 MiB so the count fits a DWORD; 3.5 MiB is written as 1, 1, 1
        // and 0.5 MiB.
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

// A new, hidden file named prefix and six characters, as the cleaner expects.
HANDLE createTemporary(const fs::path& folder, const std::string& prefix, fs::path* name)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    // The array holds 62 letters and the terminating NUL, so indices 0 to 61 are drawn.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i)
            suffix.push_back(kLetters[letter(pick)]);
        *name = folder / (prefix + suffix);
        // CREATE_NEW fails if the name exists and sharing 0 keeps others out; only a name
        // collision is retried, and any other failure returns with its error code intact.
        HANDLE h = CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    // After 100 collisions the caller sees ERROR_FILE_EXISTS.
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool isReadOnlyFile(const fs::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // A file whose attributes cannot be read is treated as read-only.
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The read-only attribute of a folder means nothing on Windows (it marks customised
// folders); a folder that cannot be written fails at its temporary instead.
bool isReadOnlyFolder(const fs::path& folder) { return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES; }

struct LockedFile::State {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    // The locked file's attributes, taken after locking and reused by replace.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;

    void close()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);  // releases the lock
        file = INVALID_HANDLE_VALUE;
    }
};

// The lock covers one byte far past the end of the file: it excludes other
// write-backs without keeping readers from the text.
LockedFile::LockedFile(const fs::path& file) : file_(file), state_(std::make_unique<State>())
{
    State& s = *state_;
    for (;;) {
        s.file = openShared(file, GENERIC_READ);
        if (s.file == INVALID_HANDLE_VALUE) {
            s.error = GetLastError();
            return;
        }
        OVERLAPPED at{};
        // The region starts at 0x7FFFFFFF_FFFFFFFE; without LOCKFILE_FAIL_IMMEDIATELY the call
        // waits for another write-back's lock.
        at.Offset = 0xFFFFFFFEu;
        at.OffsetHigh = 0x7FFFFFFFu;
        BY_HANDLE_FILE_INFORMATION held{}, now{};
        if (!LockFileEx(s.file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) || !GetFileInformationByHandle(s.file, &held) ||
            !identify(file, &now)) {
            s.error = GetLastError();
            s.close();
            return;
        }
        s.attributes = held.dwFileAttributes;
        if (sameFile(held, now))
            return;
        s.close();
    }
}

LockedFile::~LockedFile() { state_->close(); }

bool LockedFile::locked() const { return state_->file != INVALID_HANDLE_VALUE; }

std::string LockedFile::lockError() const { return systemErrorText(state_->error); }

bool LockedFile::readAll(std::string* text, std::string* why) const
{
    char chunk[kReadChunk];
    for (;;) {
        DWORD n = 0;
        // A synchronous read with zero bytes returned means the end of the file.
        if (!ReadFile(state_->file, chunk, sizeof chunk, &n, nullptr)) {
            *why = systemErrorText(GetLastError());
            return false;
        }
        if (n == 0)
            return true;
        text->append(chunk, n);
        if (text->size() > kMaxDeviceSetFileBytes) {
            *why = "more than " + std::to_string(kMaxDeviceSetFileBytes / (1024 * 1024)) + " MB";
            return false;
        }
    }
}

bool LockedFile::replace(const std::string& bytes, std::string* why) const
{
    fs::path temporary;
    HANDLE h = createTemporary(file_.parent_path(), temporaryPrefix(file_), &temporary);
    if (h == INVALID_HANDLE_VALUE) {
        *why = "cannot create a temporary file beside it: " + systemErrorText(GetLastError());
        return false;
    }
    // FlushFileBuffers puts the data on disk before the temporary can take the file's place.
    bool written = writeWhole(h, bytes) && FlushFileBuffers(h);
    // The error is taken before CloseHandle can change it.
    DWORD error = GetLastError();
    written = CloseHandle(h) && written;
    // The file's own attributes in place of the temporary's hidden mark.
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
    // Only attributes SetFileAttributesW accepts are kept; a result of 0 becomes
    // FILE_ATTRIBUTE_NORMAL, which also clears the hidden mark, e.g. a file with only
    // FILE_ATTRIBUTE_NORMAL.
    const DWORD attributes = state_->attributes & kSettable;
    written = written && SetFileAttributesW(temporary.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    if (!written ||
        !MoveFileExW(temporary.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = written ? GetLastError() : error;
        DeleteFileW(temporary.c_str());
        *why = (written ? "cannot replace the file: " : "cannot be saved: ") + systemErrorText(error);
        return false;
    }
    return true;
}

}  // namespace emu::detail
