// The sample profile shipped with the tool: it loads, it recognises every
// emulated drive and loader, and with the sample images the check is clean.
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/personality.h"
#include "fimbrel_test_support.h"
#include "profile/devsection.h"
#include "profile/inick.h"
#include "profile/inquiry.h"

namespace {

// Cuts the text to n characters and then pads it with spaces to exactly n. For example, "ABC" with
// n = 8 gives "ABC" followed by five spaces, and a 20-character product with n = 16 loses its last
// four characters.
std::string padded(const std::string& text, std::size_t n)
{
    std::string out = text.substr(0, n);
    out.resize(n, ' ');
    return out;
}

class SampleProfileTest : public FimbrelTest {
protected:
    void SetUp() override
    {
        FimbrelTest::SetUp();
        copy_profile_option(SAMPLE_PROFILE);
        // The profile is preloaded inside exit_code_of, which must report -1. If it does not, the
        // captured exit output is printed with the failure.
        ASSERT_EQ(exit_code_of([] { prof_preload(); }), -1) << exit_output;
    }
};

TEST_F(SampleProfileTest, EveryEmulatedDeviceHasASection)
{
    // For each personality, a 64-byte standard inquiry is built. Byte 0 holds the device type,
    // byte 4 holds 51, and bytes 8 to 35 hold vendor, product and revision padded to 8, 16 and 4
    // columns (28 bytes).
    for (const emu::Personality& p : emu::personalities()) {
        unsigned char inquiry[64] = {};
        inquiry[0] = p.deviceType;
        inquiry[4] = 51;
        std::string identity = padded(p.vendor, 8) + padded(p.product, 16) + padded(p.revision, 4);
        std::memcpy(inquiry + 8, identity.data(), identity.size());
        const devsection* match = nullptr;
        // Sections are tried in list order, and the loop stops at the first one whose
        // standard-inquiry pattern scores above zero.
        for (const devsection* s = devsection_list; s && !match; s = s->next)
            if (inquiry_std_match(s->inquiry_std, inquiry) > 0)
                match = s;
        EXPECT_NE(match, nullptr) << p.key << " [" << identity << "]";
    }
}

TEST_F(SampleProfileTest, CheckIsCleanWithTheSampleImages)
{
    std::string images = path("firmware");
    // The external tool is run through the shell with every path quoted, so paths containing
    // spaces still work. It must exit with 0 before the check runs.
    std::string command = std::string("\"") + SAMPLE_IMAGES_TOOL + "\" \"" + SAMPLE_PROFILE + "\" \"" + images + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The images directory is copied into the fixed-size option buffer, and snprintf truncates it
    // if it is too long.
    std::snprintf(tool_options.firmware_dir, sizeof tool_options.firmware_dir, "%s", images.c_str());
    testing::internal::CaptureStdout();
    // The check runs with one argument and no argv while stdout is captured. The run passes only
    // if it returns EXIT_OK, reports ": 0 errors" and prints no "Unreferenced Files" section.
    int result = inick_command(1, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, EXIT_OK) << out;
    EXPECT_NE(out.find(": 0 errors\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unreferenced Files"), std::string::npos) << out;
}

}  // namespace
