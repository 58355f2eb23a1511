// The read/write test as the diagnostics run it, against every drive family:
// every step must be answered, the data must come back, and the error counter
// that judges the family must move only when errors are scripted.
#include "emulator_support.h"

namespace emu::test {
namespace {

// One row per drive family: where run() finds the write-protect bit and which log counter decides
// the result.
struct FamilyCase {
    const char* personality;
    std::uint8_t protectionPage;   // mode page whose header carries write protection
    std::uint8_t verdictPage;      // log page and parameter the verdict reads
    std::uint16_t verdictParameter;
};

// Families differ only in these numbers; the same read/write sequence runs against each
// personality key.
const FamilyCase kFamilies[] = {
    {"travan8g", 0x00, 0x03, 0x0000}, {"travan20g", 0x00, 0x03, 0x0001}, {"travan40", 0x01, 0x03, 0x0000},
    {"dds3", 0x00, 0x03, 0x8008},     {"dds4", 0x00, 0x03, 0x8008},      {"dat72", 0x00, 0x03, 0x8008},
    {"lto1", 0x00, 0x03, 0x0006},     {"lto2", 0x00, 0x02, 0x0006},
};

class ReadWriteTest : public ClockFixture, public ::testing::WithParamInterface<FamilyCase> {
protected:
    // Writes and reads back one megabyte in 64 KB transfers; returns the verdict counter.
    std::uint64_t run(Device& d)
    {
        // The command order follows the diagnostics and every step is checked, so a family that
        // refuses any one of them fails.
        const FamilyCase& f = GetParam();
        EXPECT_TRUE(noData(d, testUnitReady()).good());
        auto header = dataIn(d, modeSense(f.protectionPage, 255), 255);
        EXPECT_TRUE(header.good()) << header.senseText();
        // Bit 7 of byte 2 in the mode header is the write-protect flag; the writes below would
        // fail on a protected drive.
        EXPECT_EQ(header.data[2] & 0x80, 0) << "not protected";
        if (d.personality().key.starts_with("travan")) {
            EXPECT_TRUE(dataIn(d, modeSense(0x2A, 255), 255).good());
        }
        EXPECT_TRUE(noData(d, load(true)).good());
        EXPECT_TRUE(dataIn(d, readPosition(), 255).good());
        EXPECT_TRUE(noData(d, logSelectReset()).good());
        if (d.personality().hasCompression) {
            EXPECT_TRUE(dataIn(d, modeSense(0x0F, 255), 255).good());
        }
        // A raw MODE SENSE without the DBD bit and 12 bytes allocated returns the four-byte header
        // plus one block descriptor; bytes 9 to 11 are its 24-bit block length, and zero selects
        // variable blocks below.
        auto descriptor = dataIn(d, {0x1A, 0, 0, 0, 12, 0}, 12);
        EXPECT_TRUE(descriptor.good());
        std::uint32_t blockLength = (descriptor.data[9] << 16) | (descriptor.data[10] << 8) | descriptor.data[11];

        // The byte values 0 to 255 repeat through the 64 KB block, so a shifted or truncated read
        // shows in the comparison.
        std::vector<std::uint8_t> block(65536);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::uint8_t(i);
        bool fixed = blockLength != 0;
        // In fixed mode the count is blocks per 64 KB, for example a 512-byte block length gives
        // 128; in variable mode it is the byte count of one block, 65536.
        std::uint32_t count = fixed ? 65536 / blockLength : 65536;
        // Sixteen 64 KB writes make up the one megabyte.
        for (int i = 0; i < 16; ++i) {
            auto w = dataOut(d, transfer(0x0A, fixed, count), block);
            EXPECT_TRUE(w.good()) << "block " << i << ": " << w.senseText();
        }
        EXPECT_TRUE(noData(d, writeFilemarks(1)).good());
        EXPECT_TRUE(noData(d, rewind()).good());
        for (int i = 0; i < 16; ++i) {
            auto r = dataIn(d, transfer(0x08, fixed, count), 65536);
            EXPECT_TRUE(r.good()) << "block " << i << ": " << r.senseText();
            EXPECT_EQ(r.data, block) << "block " << i;
        }
        // The verdict page is read after all transfers, so it reflects the whole run.
        auto page = dataIn(d, logSense(GetParam().verdictPage, 4096), 4096);
        EXPECT_TRUE(page.good());
        EXPECT_TRUE(noData(d, rewind()).good());
        // An absent parameter also reads as 0.
        return logParameter(page.data, GetParam().verdictParameter);
    }
};

TEST_P(ReadWriteTest, CleanDriveShowsNoErrors)
{
    auto d = makeDevice(GetParam().personality);
    EXPECT_EQ(run(*d), 0u);
}

TEST_P(ReadWriteTest, ScriptedErrorRateMovesTheVerdictCounter)
{
    DeviceConfig config;
    // One scripted rate on exactly the verdict page and parameter; 7 is the value the counter must
    // show after the megabyte.
    config.errorRates = {{GetParam().verdictPage, GetParam().verdictParameter, 7}};
    auto d = makeDevice(GetParam().personality, config);
    EXPECT_EQ(run(*d), 7u) << "seven per megabyte moved";
}

INSTANTIATE_TEST_SUITE_P(Families, ReadWriteTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& param) {
                             std::string name = param.param.personality;
                             // Hyphens are dropped for the test name; the keys in kFamilies have
                             // none, so the names equal the keys.
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace emu::test
