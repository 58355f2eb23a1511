// The linux host's sysfs readers over a tree built from the input: records of
// "relative/path\0content\0"; a path ending in '/' makes a directory, one
// holding "->" a symbolic link ("name->target"). Nothing leaves the scratch root.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "linux_sysfs.h"
#include "support/fuzz_files.h"

namespace {

namespace fs = std::filesystem;

// Rejects empty, absolute and embedded-NUL paths, and any path holding "..", even "a..b", so every
// record stays under the scratch root.
bool Confined(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find("..") != std::string_view::npos)
        return false;
    return path.find('\0') == std::string_view::npos;
}

void Build(const fs::path& root, std::string_view input)
{
    std::error_code ec;
    // At most 64 records are built. A record without its second NUL takes the rest as content, and
    // the loop then ends.
    for (int records = 0; !input.empty() && records < 64; ++records) {
        const std::size_t end = input.find('\0');
        const std::string_view path = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const std::size_t content_end = input.find('\0');
        const std::string_view content = input.substr(0, content_end);
        input = content_end == std::string_view::npos ? std::string_view() : input.substr(content_end + 1);
        const std::size_t arrow = path.find("->");
        // With no "->", substr(0, npos) keeps the whole path as the name.
        const std::string_view name = path.substr(0, arrow);
        if (!Confined(name))
            continue;
        const fs::path target = root / std::string(name);
        // The parent is made first so that the link or file can be created. Failures land in ec
        // and the record is simply skipped.
        fs::create_directories(target.parent_path(), ec);
        if (arrow != std::string_view::npos) {
            const std::string_view link = path.substr(arrow + 2);
            // A relative target without ".." resolves inside the link's own directory, so links
            // cannot point out of the tree.
            if (Confined(link))
                fs::create_symlink(std::string(link), target, ec);
        } else if (name.back() == '/') {
            fs::create_directories(target, ec);
        } else {
            std::ofstream(target, std::ios::binary) << content;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path root = fuzz::ScratchPath("sys");
    std::error_code ec;
    // The path is the same for every input of this process, so the previous input's tree is
    // cleared first.
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    Build(root, std::string_view(reinterpret_cast<const char*>(data), size));
    static_cast<void>(platform::sysfs::scsiHosts(root.string()));
    for (const auto& device : platform::sysfs::scsiDevices(root.string())) {
        // Each device scsiDevices reports must carry at least 36 inquiry bytes; a shorter one
        // traps.
        if (device.inquiry.size() < 36)
            __builtin_trap();
    }
    fs::remove_all(root, ec);
    return 0;
}
