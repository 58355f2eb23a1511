// Descriptor-format sense becomes the fixed format the programs read, at the
// host boundary: the converter itself, and the linux host handing it on.
#include "sense_format.h"
#include "platform/linux_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed-format sense: response code, byte 2 (flags and key), information,
// command-specific information, ASC, ASCQ, FRU code, sense-key specific.
Bytes fixedSense(std::uint8_t code, std::uint8_t byte2, Bytes info, Bytes commandInfo, std::uint8_t asc,
                 std::uint8_t ascq, std::uint8_t fru = 0, Bytes specific = {0, 0, 0})
{
    // With 4, 4 and 3 bytes given for information, command information and the specific field, the
    // result is 3 + 4 + 1 + 4 + 3 + 3 = 18 bytes, and the 10 written at byte 7 counts bytes 8 to
    // 17.
    Bytes s = {code, 0, byte2};
    s.insert(s.end(), info.begin(), info.end());
    s.push_back(10);
    s.insert(s.end(), commandInfo.begin(), commandInfo.end());
    s.insert(s.end(), {asc, ascq, fru});
    s.insert(s.end(), specific.begin(), specific.end());
    return s;
}

// Four zero bytes, standing for information or command information that is absent.
const Bytes kNone = {0, 0, 0, 0};

struct SenseCase {
    const char* name;
    Bytes given;
    Bytes expected;
};

class SenseConversion : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseConversion, GivesFixedFormat)
{
    EXPECT_EQ(platform::fixedFormatSense(GetParam().given), GetParam().expected);
}

// Descriptor codes 0x72 and 0x73 turn into fixed codes 0x70 and 0x71. Information that fits in
// four bytes is copied, and the code becomes 0xF0 only when the descriptor marks it valid: 0xFE00
// = 65024 = 65536 − 512 in the tape case, while 2^32 is dropped. Stream-descriptor flags are ORed
// into byte 2 with the key, and a block descriptor keeps only its 0x20 bit, so 0x03 | 0x20 = 0x23.
// Command information goes to bytes 8 to 11 and the FRU to byte 14. Unknown descriptors are
// stepped over by their length.
INSTANTIATE_TEST_SUITE_P(
    Table, SenseConversion,
    ::testing::Values(
        SenseCase{"FixedIsKeptAsSent", fixedSense(0xF0, 0xA3, {0, 0, 0x10, 0}, kNone, 0x11, 0x00),
                  fixedSense(0xF0, 0xA3, {0, 0, 0x10, 0}, kNone, 0x11, 0x00)},
        SenseCase{"NothingStaysNothing", {}, {}},
        SenseCase{
            "KeyAndCodesOnly", {0x72, 0x02, 0x04, 0x01, 0, 0, 0, 0}, fixedSense(0x70, 0x02, kNone, kNone, 0x04, 0x01)},
        SenseCase{"DeferredStaysDeferred",
                  {0x73, 0x04, 0x44, 0x00, 0, 0, 0, 0},
                  fixedSense(0x71, 0x04, kNone, kNone, 0x44, 0x00)},
        // A short read of a 512-byte record from a 65536-byte request: ILI and the residue.
        SenseCase{"ShortRecordOnTape",
                  {0x72, 0x00, 0x00, 0x00, 0, 0, 0,    16,   0x00, 0x0A, 0x80, 0,
                   0,    0,    0,    0,    0, 0, 0xFE, 0x00, 0x04, 0x02, 0,    0x20},
                  fixedSense(0xF0, 0x20, {0, 0, 0xFE, 0}, kNone, 0, 0)},
        SenseCase{"FilemarkAndEndOfMedium",
                  {0x72, 0x00, 0x00, 0x01, 0, 0, 0, 4, 0x04, 0x02, 0, 0xC0},
                  fixedSense(0x70, 0xC0, kNone, kNone, 0x00, 0x01)},
        SenseCase{"BlockCommandsGiveOnlyIncorrectLength",
                  {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 4, 0x05, 0x02, 0, 0xE0},
                  fixedSense(0x70, 0x23, kNone, kNone, 0x11, 0x00)},
        SenseCase{"InformationWithoutValidBit",
                  {0x72, 0x03, 0x0C, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78},
                  fixedSense(0x70, 0x03, {0x12, 0x34, 0x56, 0x78}, kNone, 0x0C, 0x00)},
        SenseCase{"InformationPastFourBytesIsNotValid",
                  {0x72, 0x03, 0x0C, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                  fixedSense(0x70, 0x03, kNone, kNone, 0x0C, 0x00)},
        SenseCase{"SenseKeySpecificFieldPointer",
                  {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 8, 0x02, 0x06, 0, 0, 0xC0, 0x00, 0x02, 0},
                  fixedSense(0x70, 0x05, kNone, kNone, 0x24, 0x00, 0, {0xC0, 0x00, 0x02})},
        SenseCase{"CommandInformationAndUnit",
                  {0x72, 0x04, 0x44, 0x00, 0,    0,    0,    16,   0x01, 0x0A, 0, 0,
                   0,    0,    0,    0,    0xAB, 0xCD, 0xEF, 0x01, 0x03, 0x02, 0, 0x07},
                  fixedSense(0x70, 0x04, kNone, {0xAB, 0xCD, 0xEF, 0x01}, 0x44, 0x00, 0x07)},
        SenseCase{"VendorDescriptorIsPassedOver",
                  {0x72, 0x05, 0x26, 0x00, 0, 0, 0, 14, 0x80, 0x04, 1, 2, 3, 4, 0x02, 0x06, 0, 0, 0x80, 0x00, 0x10, 0},
                  fixedSense(0x70, 0x05, kNone, kNone, 0x26, 0x00, 0, {0x80, 0x00, 0x10})},
        // The length says 12, but the sense area held only part of the second descriptor.
        SenseCase{"CutDescriptorIsLeftOut",
                  {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 12, 0x04, 0x02, 0, 0x20, 0x02, 0x06, 0, 0},
                  fixedSense(0x70, 0x25, kNone, kNone, 0x24, 0x00)},
        SenseCase{"DescriptorPastTheStatedLengthIsLeftOut",
                  {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0, 0x04, 0x02, 0, 0x20},
                  fixedSense(0x70, 0x05, kNone, kNone, 0x24, 0x00)},
        SenseCase{"ShortHeader", {0x72, 0x06}, fixedSense(0x70, 0x06, kNone, kNone, 0, 0)}),
    [](const ::testing::TestParamInfo<SenseCase>& p) { return std::string(p.param.name); });

// Twelve bytes were written, an 8-byte header and a stream descriptor with 0x80, so byte 2 becomes
// 0x80 | 0x06 = 0x86, already converted inside resultOfSgIo.
TEST(LinuxHostSense, DescriptorSenseFromSgIoArrivesFixed)
{
    std::uint8_t sense[64] = {0x72, 0x06, 0x29, 0x00, 0, 0, 0, 4, 0x04, 0x02, 0, 0x80};
    sg_io_hdr_t h{};
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.sb_len_wr = 12;
    h.driver_status = 0x08;
    h.status = 2;
    platform::ScsiResult r = platform::resultOfSgIo(h);
    EXPECT_EQ(r.sense, fixedSense(0x70, 0x86, kNone, kNone, 0x29, 0x00));
}

}  // namespace
