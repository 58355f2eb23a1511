// Writing back into a device-set file what its units keep across power-on.
#include "emulator/device_set_file.h"
#include "locked_file.h"

#include <filesystem>

namespace emu {
namespace {

namespace fs = std::filesystem;

// Only ever called with the file locked: no write-back is under way, so any
// temporary of this file is one whose writer was killed.
void removeTemporariesOf(const fs::path& file)
{
    // A temporary is recognised by its exact shape, the prefix plus six characters: for "set.cfg"
    // the prefix is ".set.cfg.saving-", so ".set.cfg.saving-a1B2c3" (22 characters) matches and
    // ".set.cfg.saving-old" does not.
    const std::string prefix = detail::temporaryPrefix(file);
    std::error_code ec;
    // A listing error ends the scan quietly instead of failing the caller.
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace

namespace detail {
// The leading dot hides the temporary from ordinary POSIX listings, and the file's own name keeps
// sets in one folder from removing each other's temporaries.
std::string temporaryPrefix(const fs::path& file)
{
    std::string prefix = ".";
    prefix.append(file.filename().string()).append(".saving-");
    return prefix;
}
}  // namespace detail

// A revision is saved as a single "revision" setting, so it goes through the same locked read,
// edit and replace as any other setting.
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
    // canonical also fails when the path does not exist, which is reported as unreadable.
    const fs::path file = fs::canonical(path, ec);  // a link is written through to its target
    if (ec)
        return fail("cannot be read: " + ec.message());
    // Checked before locking, so a FIFO, device or folder at the path is never opened and
    // replaced.
    if (!fs::is_regular_file(file, ec))
        return fail("is not a regular file; not replaced");
    if (detail::isReadOnlyFile(file))
        return fail("is read-only; not replaced");
    if (detail::isReadOnlyFolder(file.parent_path()))
        return fail("is in a read-only folder; not replaced");

    // The lock is held until this function returns; cleaning and reading come after it so that no
    // other write-back is changing the file meanwhile.
    const detail::LockedFile locked(file);
    if (!locked.locked())
        return fail("cannot be locked: " + locked.lockError());
    removeTemporariesOf(file);
    std::string text, why;
    if (!locked.readAll(&text, &why))
        return fail("cannot be read: " + why);
    // Each setting is applied to the previous result; if any key finds no unit, the function
    // returns before replace, so the file never gets only some of the settings.
    std::optional<std::string> updated = std::move(text);
    for (const auto& [key, value] : settings)
        if (!(updated = withSetting(*updated, address, key, value)))
            return fail("the unit is no longer described in the file");
    // replace puts its reason in why; fail prefixes it with the path and returns false.
    return locked.replace(*updated, &why) || fail(why);
}

// The lock waits out any write-back in progress, so only temporaries of killed writers are
// removed; a path that cannot be resolved or locked is left alone without a report.
void removeStaleTemporaries(const std::string& path)
{
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec))
        return;
    const detail::LockedFile locked(file);
    if (locked.locked())
        removeTemporariesOf(file);
}

}  // namespace emu
