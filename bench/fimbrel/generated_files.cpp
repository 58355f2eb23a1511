/*
 * Builds the benchmarks' input files as strings and writes them into the scratch folder. Device
 * sets are built from fixed templates. The profile mixes numbered generated sections with sections
 * copied from the file named by STATES_PROFILE, behind a [fimbrel] section that lists every
 * section name. The image is a repeating byte pattern with a fixed tag. Every file is written
 * through write_scratch_file, so scratch_dir() must be usable first, and read or write failures
 * throw std::runtime_error.
 */
#include "generated_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "bench_fimbrel.h"

namespace {

// The models of the state device set, none of them faulty or held by
// another process, so every device is opened and answers; the profile
// knows most of them, the rest are listed as unrecognized.
const char* const status_models[] = {"lto1", "dds4", "lto2", "travan20g", "travan8g", "dat72", "dds3",
                                     "other-maker", "ltoloader"};
// A port holds 4 × 4 = 16 units; every 16th device starts a new port heading.
constexpr int targets_per_port = 4;
constexpr int luns_per_target = 4;

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The device sections of the state profile that name a firmware version,
// each from its heading to the next, in file order. A section without one
// leaves its drives out of the status list, which would hide them from the
// figure.
std::vector<std::string> shipped_sections()
{
    // A missing or unreadable STATES_PROFILE throws from read_file, which stops the profile from
    // being generated.
    std::string text = read_file(STATES_PROFILE);
    std::vector<std::string> sections;
    // Each section starts at a "\n[" match; the next match, or the end of the text, ends it.
    for (std::size_t at = text.find("\n["); at != std::string::npos;) {
        std::size_t next = text.find("\n[", at + 1);
        // The slice starts at '[' and runs up to and including the newline before the next
        // heading.
        std::string section = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at);
        // The [fimbrel] header section is left out, as is any section with no AutoFileVersion=
        // line.
        if (section.rfind("[fimbrel]", 0) != 0 && section.find("\nAutoFileVersion=") != std::string::npos)
            sections.push_back(section);
        at = next;
    }
    return sections;
}

std::string section_name(const std::string& section)
{
    // The text between the leading '[' and the first ']'; "[Bench005]..." gives "Bench005".
    return section.substr(1, section.find(']') - 1);
}

std::string generated_section(int n)
{
    // Cycles through four algorithm names by n % 4.
    static const char* const algorithms[] = {"standard", "belmark_ultrium", "belmark_dds4", "quantum_dlt"};
    char text[256];
    // For n = 5 this gives "[Bench005]", algorithm "belmark_ultrium" and AutoFileVersion=1005.
    std::snprintf(text, sizeof text,
                  "[Bench%03d]\nInquiryStd=Tape:BENCHVNDDRIVE MODEL %03d?????\nUpdateAlgorithm=%s\n"
                  "AutoFileName=b%03d.img\nAutoFileVersion=%04d\n\n",
                  n, n, algorithms[n % 4], n, 1000 + n);
    return text;
}

}  // namespace

std::string status_device_set(int count)
{
    std::string text;
    const int per_port = targets_per_port * luns_per_target;
    for (int n = 0; n < count; ++n) {
        // For n = 21: port 21 / 16 = 1, target (21 % 16) / 4 = 1, lun 21 % 4 = 1, so the heading
        // is "[unit 1:0:1:1]", and the model is status_models[21 % 9].
        const int port = n / per_port;
        const int target = n % per_port / luns_per_target;
        const int lun = n % luns_per_target;
        // The port heading goes before that port's first unit.
        if (n % per_port == 0)
            text += "[port " + std::to_string(port) + "]\ndriver = aic78xx\ninitiator-ids = 7\n\n";
        text += "[unit " + std::to_string(port) + ":0:" + std::to_string(target) + ":" + std::to_string(lun) +
                "]\npersonality = " + status_models[n % std::size(status_models)] + "\n\n";
    }
    return text;
}

std::string download_device_set()
{
    return "[port 0]\ndriver = aic78xx\ninitiator-ids = 7\n\n[unit 0:0:2:0]\npersonality = lto1\n";
}

std::string generated_profile(int sections)
{
    std::vector<std::string> shipped = shipped_sections();
    // Generated sections fill whatever the shipped sections cannot. With 100 requested and 12
    // shipped, 88 are generated; when `sections` is no larger than the shipped count, none are.
    const int generated = sections > int(shipped.size()) ? sections - int(shipped.size()) : 0;
    std::vector<std::string> names, bodies;
    for (int n = 0; n < generated; ++n) {
        bodies.push_back(generated_section(n));
        names.push_back(section_name(bodies.back()));
    }
    // Shipped sections are appended only until `sections` is reached, so a small request takes the
    // first shipped sections in file order.
    for (std::size_t i = 0; int(bodies.size()) < sections && i < shipped.size(); ++i) {
        bodies.push_back(shipped[i]);
        names.push_back(section_name(shipped[i]));
    }
    std::string text = "[fimbrel]\nmagic=0x5400\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        char key[32];
        // Keys run devices00, devices01 ... in the same order as the bodies. From 100 onward the
        // number has three digits.
        std::snprintf(key, sizeof key, "devices%02zu=", i);
        text += key + names[i] + "\n";
    }
    text += "\n";
    for (const std::string& body : bodies)
        text += body;
    return text;
}

std::string firmware_image(long bytes)
{
    // Byte i is (7i + 3) mod 256, so the content is the same for every run of a given size.
    std::string image(std::size_t(bytes), '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    const std::string tag = "FWIMG/LTO1/1300/";
    // Overwrites the 16 bytes at offset 256 with the tag, so `bytes` must be at least 256 or
    // std::out_of_range is thrown.
    image.replace(256, tag.size(), tag);
    return image;
}

std::filesystem::path write_scratch_file(const std::string& name, const std::string& text)
{
    std::filesystem::path path = scratch_dir() / name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed write shows up at the flush and is thrown rather than leaving a short file behind.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
    return path;
}
