// The per-system part of writing back into a device-set file: the file locked
// against the write-backs of other processes, read, and replaced under the lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace emu::detail {

// A set marked read-only is meant to stay as it is, even for a user who could
// write it anyway.
bool isReadOnlyFile(const std::filesystem::path& file);
bool isReadOnlyFolder(const std::filesystem::path& folder);

// Temporaries are hidden and named after the file, this prefix and six characters,
// so that one a killed write-back left behind is known for what it is.
std::string temporaryPrefix(const std::filesystem::path& file);

// The lock sits on the file itself; whoever got it on a file that has since been
// replaced tries again on the new one.
class LockedFile {
public:
    explicit LockedFile(const std::filesystem::path& file);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool locked() const;
    // Why the lock could not be had.
    std::string lockError() const;
    // False with the reason in *why.
    bool readAll(std::string* text, std::string* why) const;
    // The new text in a fresh temporary beside the file, with the file's owner and
    // permissions, then moved over it. False, with the whole reason in *why, when
    // any step fails; the temporary is gone again then.
    bool replace(const std::string& bytes, std::string* why) const;

private:
    struct State;
    std::filesystem::path file_;
    std::unique_ptr<State> state_;
};

}  // namespace emu::detail
