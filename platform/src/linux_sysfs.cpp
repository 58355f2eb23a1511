/*
 * Reads SCSI host adapters and SCSI devices from a sysfs tree under a root the caller gives.
 * scsiHosts walks class/scsi_host and scsiDevices walks bus/scsi/devices; each keeps only entries
 * whose names parse as hostN or H:C:T:L, and fills in the rest from attribute files and
 * class-driver bindings. The readers are forgiving: a missing file or directory yields an empty
 * string, a fallback number or no entries. Both lists come back sorted numerically.
 */
#include "linux_sysfs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace platform::sysfs {
namespace {

namespace fs = std::filesystem;

// Keeps only the first line, with trailing newlines, carriage returns and spaces removed; a
// missing file reads as empty.
std::string readLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A read that fails (an attribute the device cannot answer, a directory in
// its place) gives no bytes, never an exception out of the walk.
std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    std::vector<std::uint8_t> data;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr)
        return data;
    std::uint8_t chunk[512];
    std::size_t count = 0;
    // Reads in 512-byte chunks until EOF; a read error discards everything read so far.
    while ((count = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        data.insert(data.end(), chunk, chunk + count);
    if (std::ferror(in))
        data.clear();
    std::fclose(in);
    return data;
}

// stoi takes leading digits and ignores what follows, so "12abc" gives 12. Empty text, text that
// does not start with a number, or a value beyond int gives the fallback.
int readNumber(const fs::path& file, int fallback)
{
    std::string text = readLine(file);
    try {
        return text.empty() ? fallback : std::stoi(text);
    } catch (...) {
        return fallback;
    }
}

std::vector<std::string> entriesOf(const fs::path& dir)
{
    std::vector<std::string> names;
    // The error_code form turns a missing or unreadable directory into an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    // Names are sorted as strings, so host10 comes before host2; callers sort numerically again.
    std::sort(names.begin(), names.end());
    return names;
}

// Class-driver bindings appear as a directory "scsi_tape/nst0" on current
// kernels and as links "scsi_tape:nst0" in the device directory on old ones.
std::vector<std::string> classEntries(const fs::path& device, const std::string& cls)
{
    std::vector<std::string> names = entriesOf(device / cls);
    // Example: a device directory holding the link "scsi_tape:nst0" adds "nst0".
    for (const std::string& name : entriesOf(device))
        if (name.rfind(cls + ":", 0) == 0)
            names.push_back(name.substr(cls.size() + 1));
    return names;
}

// Inquiry data from the "inquiry" attribute, or built from type, vendor, model
// and rev when the kernel does not offer it.
std::vector<std::uint8_t> inquiryOf(const fs::path& device)
{
    std::vector<std::uint8_t> data = readBytes(device / "inquiry");
    // Fewer than 36 bytes, which includes a missing attribute, means the whole block is rebuilt
    // from the other attributes.
    if (data.size() < 36) {
        data.assign(36, 0);
        // Only the low five bits of type are kept; a missing type reads as 0x1F.
        data[0] = std::uint8_t(readNumber(device / "type", 0x1F) & 0x1F);
        data[2] = 0x02;
        // 31 is the count of bytes after byte 4, which makes the reported length the 36 bytes
        // built here.
        data[4] = 31;
        // Writes text into a fixed field, cut at width and padded with spaces; for example, vendor
        // "ABC" becomes "ABC" followed by five spaces.
        auto put = [&](size_t at, const std::string& text, size_t width) {
            for (size_t i = 0; i < width; ++i)
                data[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
        };
        put(8, readLine(device / "vendor"), 8);
        put(16, readLine(device / "model"), 16);
        put(32, readLine(device / "rev"), 4);
    }
    return data;
}

// The number after prefix when text is prefix followed by digits only.
std::optional<int> numberAfter(std::string_view text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    text.remove_prefix(prefix.size());
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty check keeps a bare prefix from parsing, and the end check rejects trailing
    // characters.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "H:C:T:L", four numbers and nothing else.
bool parseAddress(std::string_view text, int (&parts)[4])
{
    for (int i = 0; i < 4; ++i) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
        if (error != std::errc() || end == text.data())
            return false;
        text.remove_prefix(size_t(end - text.data()));
        if (i < 3) {
            if (text.empty() || text.front() != ':')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

}  // namespace

std::vector<ScsiHost> scsiHosts(const std::string& sysfsRoot)
{
    const fs::path dir = fs::path(sysfsRoot) / "class" / "scsi_host";
    std::vector<ScsiHost> hosts;
    for (const std::string& entry : entriesOf(dir)) {
        std::optional<int> number = numberAfter(entry, "host");
        if (!number)
            continue;
        ScsiHost h;
        h.number = *number;
        h.procName = readLine(dir / entry / "proc_name");
        // An unreadable or non-numeric this_id leaves -1, which makeLinuxHost replaces with its
        // default initiator id.
        h.thisId = readNumber(dir / entry / "this_id", -1);
        hosts.push_back(h);
    }
    // Re-sorted by number, because entriesOf sorts names as strings.
    std::sort(hosts.begin(), hosts.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return hosts;
}

std::vector<ScsiDevice> scsiDevices(const std::string& sysfsRoot)
{
    const fs::path dir = fs::path(sysfsRoot) / "bus" / "scsi" / "devices";
    std::vector<ScsiDevice> devices;
    for (const std::string& entry : entriesOf(dir)) {
        int address[4];
        if (!parseAddress(entry, address))
            continue;
        ScsiDevice d;
        d.host = address[0];
        d.channel = address[1];
        d.target = address[2];
        d.lun = address[3];
        const fs::path device = dir / entry;
        d.inquiry = inquiryOf(device);
        // If several sg entries appear, the last one in name order wins.
        for (const std::string& sg : classEntries(device, "scsi_generic"))
            d.sgNode = sg;
        for (const std::string& st : classEntries(device, "scsi_tape")) {
            // Both "st0" and "nst0" give number 0; names with a suffix, such as "nst0a", fail
            // numberAfter and are skipped.
            std::optional<int> number = numberAfter(st, st.rfind("nst", 0) == 0 ? "nst" : "st");
            if (number) {
                d.tapeNumber = *number;
                d.tapeNode = "nst" + std::to_string(*number);  // never the rewinding node
            }
        }
        for (const std::string& ch : classEntries(device, "scsi_changer"))
            if (std::optional<int> number = numberAfter(ch, "sch")) {
                d.changerNumber = *number;
                d.changerNode = ch;
            }
        devices.push_back(std::move(d));
    }
    // Entries arrive in string order, where 10:0:0:0 precedes 2:0:0:0; this sort puts devices in
    // numeric address order.
    std::sort(devices.begin(), devices.end(), [](auto& a, auto& b) {
        return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
    });
    return devices;
}

}  // namespace platform::sysfs
