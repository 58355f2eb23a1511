// Build tool: writes a sample firmware image for every device section of a
// profile, shaped to pass its update algorithm's image checks, so that the
// sample profile can be checked and the emulated devices updated without
// committing binary images.
//
//   fimbrel_sample_images <profile> <output directory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/download.h"
#include "profile/devsection.h"
#include "profile/profile.h"

namespace {

// A fixed image size wins outright. Otherwise the minimum size (65536 when none is set) is rounded
// up to a whole number of pages. With a minimum of 1000 and a page size of 512, (1000 + 511) / 512
// = 2 pages, so the size is 1024 bytes.
long image_size(const updatealg* row)
{
    if (row->ua_image_fixedsize != 0)
        return row->ua_image_fixedsize;
    long size = row->ua_image_minsize != 0 ? row->ua_image_minsize : 65536;
    if (row->ua_image_pagesize != 0)
        size = (size + row->ua_image_pagesize - 1) / row->ua_image_pagesize * row->ua_image_pagesize;
    return size;
}

void apply_signature(const updatealg* row, std::string& image)
{
    // Each signature kind writes the first byte, the first two bytes or the fourth byte. Any other
    // kind leaves the filler untouched.
    if (row->ua_fw_signature == SIG_EA_FIRST)
        image[0] = '\xEA';
    else if (row->ua_fw_signature == SIG_0E00)
        image[0] = '\x0E', image[1] = '\0';
    else if (row->ua_fw_signature == SIG_EA_FOURTH)
        image[3] = '\xEA';
}

// The emulated devices take an image whose data carries "FWIMG/<key>/<rev>/".
void apply_tag(const std::string& key, std::string version, std::string& image)
{
    if (key.empty())
        return;
    // The revision is padded with '0' or cut to exactly four characters, and each '?' then becomes
    // '0': "1.2?" gives "1.20" and "7" gives "7000".
    version.resize(4, '0');
    for (char& c : version)
        if (c == '?')
            c = '0';
    std::string tag = "FWIMG/" + key + "/" + version + "/";
    // The tag overwrites filler from offset 64 onward, past the signature bytes, and the image
    // keeps its length.
    image.replace(64, tag.size(), tag);
}

std::string data_header_bytes()
{
    // The header is the magic bytes followed by zeros up to DATA_HEADER_SIZE.
    std::string header(reinterpret_cast<const char*>(data_header_magic), DATA_HEADER_MAGIC_SIZE);
    header.resize(DATA_HEADER_SIZE, '\0');
    return header;
}

int write_image(const devsection* section, const std::filesystem::path& out)
{
    char value[PROF_VALUE_SIZE];
    prof_value(0, "UpdateAlgorithm", value, sizeof value);
    const updatealg* row = updatealg_find(value);
    char name[PROF_VALUE_SIZE];
    // Both values are read from the section that main selected. A section with no known algorithm
    // or no AutoFileName returns 0 and is skipped without a message, so only a failed write counts
    // as an error.
    if (row == nullptr || prof_value(0, "AutoFileName", name, sizeof name) == 0)
        return 0;
    // A name holding a wildcard character is a pattern for matching files, not a file name that
    // can be written.
    if (std::strpbrk(name, "*?[{;")) {
        std::fprintf(stderr, "[%s]: AutoFileName \"%s\" is a pattern: no sample written\n", section->name, name);
        return 0;
    }
    char version[PROF_VALUE_SIZE];
    char key[PROF_VALUE_SIZE];
    prof_value(0, "AutoFileVersion", version, sizeof version);
    prof_value(0, "DemoImageKey", key, sizeof key);

    std::string image(std::size_t(image_size(row)), '\0');
    // Filler byte i is (i * 31 + 7) & 0xFF, so bytes 0, 1 and 2 are 7, 38 and 69.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 31 + 7) & 0xFF);
    apply_signature(row, image);
    apply_tag(key, version, image);
    // The header is put in front after the signature and tag are placed, so their offsets count
    // from the start of the image data, not of the file.
    if ((row->flags & UA_DATAHDR) && strcasecmp(extension(name), ".frm") == 0)
        image = data_header_bytes() + image;

    std::ofstream file(out / name, std::ios::binary);
    file.write(image.data(), std::streamsize(image.size()));
    file.close();
    // The stream is tested after close, so a failure while flushing is also reported.
    if (!file) {
        std::fprintf(stderr, "%s: cannot write\n", (out / name).string().c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <profile> <output directory>\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    // The profile path is stored in tool_options before prof_preload runs.
    copy_bounded(tool_options.profile_file, argv[1], sizeof tool_options.profile_file);
    prof_preload();
    int result = 0;
    for (devsection* section = devsection_list; section; section = section->next) {
        // prof_section returns the section that was selected, so each image reads its own
        // section's values and the old selection is restored afterwards.
        const char* previous = prof_section(section->name);
        // A failed write marks the run as failed but the remaining sections are still written.
        if (write_image(section, argv[2]) < 0)
            result = 1;
        prof_section(previous);
    }
    return result;
}
