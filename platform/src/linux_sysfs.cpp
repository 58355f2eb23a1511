#include "linux_sysfs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace platform::sysfs {
namespace {

namespace fs = std::filesystem;

std::string readLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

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
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Class-driver bindings appear as a directory "scsi_tape/nst0" on current
// kernels and as links "scsi_tape:nst0" in the device directory on old ones.
std::vector<std::string> classEntries(const fs::path& device, const std::string& cls)
{
    std::vector<std::string> names = entriesOf(device / cls);
    for (const std::string& name : entriesOf(device))
        if (name.rfind(cls + ":", 0) == 0)
            names.push_back(name.substr(cls.size() + 1));
    return names;
}

// Inquiry data from the "inquiry" attribute, or built from type, vendor, model
// and rev when the kernel does not offer it.
std::vector<std::uint8_t> inquiryOf(const fs::path& device)
{
    std::ifstream in(device / "inquiry", std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 36) {
        data.assign(36, 0);
        data[0] = std::uint8_t(readNumber(device / "type", 0x1F) & 0x1F);
        data[2] = 0x02;
        data[4] = 31;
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

}  // namespace

std::vector<ScsiHost> scsiHosts(const std::string& sysfsRoot)
{
    const fs::path dir = fs::path(sysfsRoot) / "class" / "scsi_host";
    static const std::regex name("host([0-9]+)");
    std::vector<ScsiHost> hosts;
    for (const std::string& entry : entriesOf(dir)) {
        std::smatch m;
        if (!std::regex_match(entry, m, name))
            continue;
        ScsiHost h;
        h.number = std::stoi(m[1]);
        h.procName = readLine(dir / entry / "proc_name");
        h.thisId = readNumber(dir / entry / "this_id", -1);
        hosts.push_back(h);
    }
    std::sort(hosts.begin(), hosts.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return hosts;
}

std::vector<ScsiDevice> scsiDevices(const std::string& sysfsRoot)
{
    const fs::path dir = fs::path(sysfsRoot) / "bus" / "scsi" / "devices";
    static const std::regex name("([0-9]+):([0-9]+):([0-9]+):([0-9]+)");
    static const std::regex tape("n?st([0-9]+)");
    static const std::regex changer("sch([0-9]+)");
    std::vector<ScsiDevice> devices;
    for (const std::string& entry : entriesOf(dir)) {
        std::smatch m;
        if (!std::regex_match(entry, m, name))
            continue;
        ScsiDevice d;
        d.host = std::stoi(m[1]);
        d.channel = std::stoi(m[2]);
        d.target = std::stoi(m[3]);
        d.lun = std::stoi(m[4]);
        const fs::path device = dir / entry;
        d.inquiry = inquiryOf(device);
        for (const std::string& sg : classEntries(device, "scsi_generic"))
            d.sgNode = sg;
        for (const std::string& st : classEntries(device, "scsi_tape"))
            if (std::regex_match(st, m, tape)) {
                d.tapeNumber = std::stoi(m[1]);
                d.tapeNode = "nst" + std::string(m[1]);  // never the rewinding node
            }
        for (const std::string& ch : classEntries(device, "scsi_changer"))
            if (std::regex_match(ch, m, changer)) {
                d.changerNumber = std::stoi(m[1]);
                d.changerNode = ch;
            }
        devices.push_back(std::move(d));
    }
    std::sort(devices.begin(), devices.end(), [](auto& a, auto& b) {
        return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
    });
    return devices;
}

}  // namespace platform::sysfs
