// Identity, vital product data, mode pages with their changeable bits, log
// counters and READ BUFFER areas, as the diagnostics and the update tool read them.
#include "emulator_support.h"
#include "emulator/device_set_file.h"

#include <string>

namespace emu::test {
namespace {

// Copies n bytes of d starting at from, clipped at the end of d, so a short reply gives a shorter
// string instead of reading past the buffer; from must not exceed d.size(). Example: a 10-byte
// reply with from 8 and n 4 yields only the last 2 bytes, which then fails the equality check.
std::string text(const std::vector<std::uint8_t>& d, std::size_t from, std::size_t n)
{
    return std::string(d.begin() + std::ptrdiff_t(from), d.begin() + std::ptrdiff_t(std::min(d.size(), from + n)));
}

// Adds nothing to ClockFixture; tests use its clock member through this fixture, as the self-test
// timing check does.
class Pages : public ClockFixture {};

// The bytes each reader takes from each family, in the request it uses.
struct IdentityCase {
    const char* personality;
    // The complete command block sent by dataIn; allocation below is passed alongside it as the
    // data-in length.
    std::vector<std::uint8_t> cdb;
    std::size_t allocation;
    // Position in the reply where expected begins; only expected.size() bytes are compared, so the
    // rest of the reply goes unchecked.
    std::size_t offset;
    // May hold a single raw byte such as "\x17" where a one-byte field is checked.
    std::string expected;
};

TEST_F(Pages, IdentityBytesSitWhereTheReadersLook)
{
    // Each row builds its own device, so rows share no state, and several rows probe different
    // offsets of one reply. In standard INQUIRY data offset 8 is the vendor identification, 16 the
    // product and 32 the revision. A row may span two fields, as the loader row at 16 does with
    // product plus revision.
    const IdentityCase cases[] = {
        {"lto2", inquiry(64), 64, 8, "ORVANDELULTRIUM 2-SCSI  1380"},
        {"lto2", inquiry(128), 128, 41, "\x17"},                      // extended identity
        {"lto2", inquiryPage(0xDC, 255), 255, 8, "ORVANDELULTRIUM 2 FH    "},
        {"lto2", inquiryPage(0xC0, 64), 64, 30, "1380"},             // revision details ...
        {"lto2", inquiryPage(0xC1, 64), 64, 30, "3120-079"},         // ... and build with OEM code
        {"lto2", inquiryPage(0xC0, 255), 255, 20, "79"},             // OEM code, page length 19..91
        {"lto2", inquiryPage(0x80, 64), 64, 4, "HU2B3C4D5E6F"},
        {"lto1", inquiry(64), 64, 8, "BELMARK ULTRIUM 31857   1250"},
        {"dds4", inquiryPage(0xC0, 64), 64, 5, "9028"},
        {"dds4", inquiryPage(0xC0, 64), 64, 19, "0412"},
        {"dds3", inquiryPage(0xC0, 64), 64, 17, "0211"},
        {"dat72", inquiry(64), 64, 32, "A060"},
        {"dat72", inquiryPage(0x80, 64), 64, 4, "DT71234"},
        {"travan40", inquiry(128), 128, 41, "\x17"},
        {"travan40", logSense(0x33, 256), 256, 8, "TA0412345678"},   // serial in log page 33h
        {"ltoloader", inquiry(64), 64, 16, "LTO VD573       0051"},
        {"ltoloader", inquiry(64), 64, 36, "01020007"},              // loader revision parts
        {"ltoloader", inquiry(64), 64, 55, "\x01"},                  // bar-code scanner
        {"lto2loader", inquiry(64), 64, 8, "ORVANDELLTO2 RMV4700    "},
        {"dds-unsupported", inquiry(64), 64, 32, "B100"},
        {"other-maker", inquiry(64), 64, 8, "QUANTUM DLT8000"},
    };
    for (const auto& c : cases) {
        auto d = makeDevice(c.personality);
        auto r = dataIn(*d, c.cdb, c.allocation);
        // ASSERT inside the loop ends the whole test at the first refused command, so later rows
        // go unchecked once one personality rejects its request.
        ASSERT_TRUE(r.good()) << c.personality << " " << r.senseText();
        // The message names personality and offset because several rows share a personality and
        // differ only in where they look.
        EXPECT_EQ(text(r.data, c.offset, c.expected.size()), c.expected) << c.personality << " at " << c.offset;
    }
}

TEST_F(Pages, DeviceTypesAndVitalProductDataPresence)
{
    // Byte 0 of INQUIRY data is the peripheral device type: 01h sequential-access for the drive,
    // 08h medium changer for both loader personalities.
    EXPECT_EQ(makeDevice("lto2")->bootInquiry()[0], 0x01);
    EXPECT_EQ(makeDevice("ltoloader")->bootInquiry()[0], 0x08);
    EXPECT_EQ(makeDevice("dat-autoloader")->bootInquiry()[0], 0x08);

    auto list = dataIn(*makeDevice("lto2"), inquiryPage(0x00, 255), 255);
    ASSERT_TRUE(list.good());
    // Page 00h has a 4-byte header whose byte 3 counts the listed pages, so text(…, 4, data[3])
    // takes exactly the list; the expected string needs its explicit length 6 because the list
    // starts with a zero byte.
    EXPECT_EQ(text(list.data, 4, list.data[3]), std::string("\x00\x80\x83\xC0\xC1\xDC", 6));

    auto noVpd = makeDevice("travan8g-atapi");
    // Sense is shown as key/ASC/ASCQ; a device with no vital product data pages refuses page 80h
    // the same way lto2 refuses the unlisted page D5h below.
    EXPECT_EQ(dataIn(*noVpd, inquiryPage(0x80, 255), 255).senseText(), "05/24/00");
    EXPECT_EQ(dataIn(*makeDevice("lto2"), inquiryPage(0xD5, 255), 255).senseText(), "05/24/00");
}

TEST_F(Pages, DeviceIdentificationCarriesAT10AndAnNaaDesignator)
{
    DeviceConfig config;
    auto d = makeDevice("lto2", config);
    auto list = dataIn(*d, inquiryPage(0x00, 255), 255);
    EXPECT_EQ(text(list.data, 4, list.data[3]), std::string("\x00\x80\x83\xC0\xC1\xDC", 6)) << "in ascending order";
    auto page = dataIn(*d, inquiryPage(0x83, 255), 255);
    ASSERT_TRUE(page.good()) << page.senseText();
    // Page 83h carries a big-endian 2-byte page length in bytes 2-3; requiring header plus that
    // length makes sure nothing was clipped by the 255 allocation, so the indexing below stays in
    // bounds.
    ASSERT_EQ(page.data.size(), 4u + ((page.data[2] << 8) | page.data[3]));
    // T10 vendor id: ASCII, logical unit, type 1; vendor, product, serial.
    EXPECT_EQ(page.data[4] & 0x0F, 0x02);
    // Descriptor byte 1 holds association in bits 5-4 and designator type in the low bits, so 01h
    // is logical-unit association with type 1.
    EXPECT_EQ(page.data[5], 0x01);
    // Byte 7 is the designator length; the designator is vendor and product as in standard INQUIRY
    // followed by the same serial page 80h reports.
    EXPECT_EQ(text(page.data, 8, page.data[7]), "ORVANDELULTRIUM 2-SCSI  HU2B3C4D5E6F");
    // NAA IEEE registered (5h): binary, logical unit, type 3, 8 bytes.
    std::size_t naa = 8 + page.data[7];
    EXPECT_EQ(page.data[naa] & 0x0F, 0x01);
    EXPECT_EQ(page.data[naa + 1], 0x03);
    EXPECT_EQ(page.data[naa + 3], 8);
    EXPECT_EQ(page.data[naa + 4] >> 4, 5);
    // The page ends exactly after this descriptor (4 header bytes and an 8-byte designator past
    // naa), so only two descriptors are present.
    EXPECT_EQ(naa + 12, page.data.size());

    // Copying config keeps every other setting equal, so a difference in the trailing 8 NAA bytes
    // can only come from the serial.
    DeviceConfig other = config;
    other.serial = "HU0000000001";
    auto second = dataIn(*makeDevice("lto2", other), inquiryPage(0x83, 255), 255);
    EXPECT_NE(std::vector<std::uint8_t>(second.data.end() - 8, second.data.end()),
              std::vector<std::uint8_t>(page.data.end() - 8, page.data.end()))
        << "each serial has its own name";
    // Turning identificationPage off must both refuse page 83h and drop it from the supported
    // list, keeping list and pages consistent.
    DeviceConfig older;
    older.identificationPage = false;
    auto withoutPage = makeDevice("lto2", older);
    EXPECT_EQ(dataIn(*withoutPage, inquiryPage(0x83, 255), 255).senseText(), "05/24/00");
    auto shorter = dataIn(*withoutPage, inquiryPage(0x00, 255), 255);
    EXPECT_EQ(text(shorter.data, 4, shorter.data[3]), std::string("\x00\x80\xC0\xC1\xDC", 5)) << "not listed";
}

TEST_F(Pages, OverridesAndFirmwareChangesShowInEveryPage)
{
    DeviceConfig config;
    config.revision = "1400";
    config.serial = "HU0000000042";
    auto d = makeDevice("lto2", config);
    // The revision override appears at offset 32 of standard INQUIRY and at offset 30 of page C0h,
    // the same places the identity rows check.
    EXPECT_EQ(text(dataIn(*d, inquiry(64), 64).data, 32, 4), "1400");
    EXPECT_EQ(text(dataIn(*d, inquiryPage(0xC0, 64), 64).data, 30, 4), "1400");
    EXPECT_EQ(text(dataIn(*d, inquiryPage(0x80, 64), 64).data, 4, 12), "HU0000000042");
}

TEST_F(Pages, ModeSenseHeaderDescriptorAndBlockLength)
{
    auto d = makeDevice("travan20g");
    // MODE SENSE(6) for page 0 with DBD clear and allocation 12: a 4-byte header plus one 8-byte
    // block descriptor.
    auto r = dataIn(*d, {0x1A, 0x00, 0x00, 0x00, 0x0C, 0x00}, 12);  // page 0 with descriptor
    ASSERT_TRUE(r.good());
    // Header byte 3 is the block descriptor length, 8 for the one descriptor.
    EXPECT_EQ(r.data[3], 8);
    // Descriptor bytes 9-11 of the reply form the 24-bit block length, big-endian; 512 here, while
    // lto2 reports 0.
    EXPECT_EQ((r.data[9] << 16) | (r.data[10] << 8) | r.data[11], 512);

    auto lto = dataIn(*makeDevice("lto2"), {0x1A, 0x00, 0x00, 0x00, 0x0C, 0x00}, 12);
    EXPECT_EQ((lto.data[9] << 16) | (lto.data[10] << 8) | lto.data[11], 0) << "variable-length records";
    // travan20g has no page 21h, so the request ends in illegal-request sense rather than an empty
    // page.
    EXPECT_EQ(dataIn(*d, modeSense(0x21, 255), 255).senseText(), "05/24/00") << "no such page";
}

// Changes a byte of a page the way the diagnostics do: read, change, clear
// bytes 0 and 1, write back with list length = byte 0 + 1.
Reply changePageByte(Device& d, std::uint8_t page, std::size_t dataByte, std::uint8_t mask, std::uint8_t value)
{
    // dataByte indexes the whole reply, header included; the compression rows use byte 6 with a
    // 4-byte header, which only lines up if modeSense returns no block descriptor.
    auto current = dataIn(d, modeSense(page, 255), 255);
    EXPECT_TRUE(current.good()) << current.senseText();
    auto buffer = current.data;
    // Padding to 255 keeps dataByte in range even for a short reply; the padding lies past
    // listLength, since listLength is the reply's own length.
    buffer.resize(255, 0);
    // In a MODE SENSE(6) reply byte 0 is the mode data length, which excludes itself, so adding 1
    // gives the full list length for MODE SELECT. Example: a data length of 19 sends a 20-byte
    // list.
    std::uint8_t listLength = std::uint8_t(buffer[0] + 1);
    buffer[dataByte] = std::uint8_t((buffer[dataByte] & ~mask) | (value & mask));
    // Mode data length is reserved in MODE SELECT, so the value just read must not be sent back as
    // it stands.
    buffer[0] = buffer[1] = 0;
    return dataOut(d, modeSelect(listLength), buffer);
}

struct SettingCase {
    const char* personality;
    std::uint8_t page;
    std::size_t dataByte;
    std::uint8_t mask;
    std::uint8_t value;
    // Whether MODE SELECT must succeed; a case whose page MODE SENSE refuses must also be false.
    bool accepted;
};

TEST_F(Pages, ModeSelectChangesOnlyChangeableBitsAndValidSpeeds)
{
    const SettingCase cases[] = {
        {"lto2", 0x0F, 6, 0x80, 0x00, true},    // compression off
        {"dds4", 0x0F, 6, 0x80, 0x00, true},
        {"lto2", 0x21, 2, 0x0F, 0x02, true},    // speed field 2 on LTO2
        {"lto1", 0x21, 2, 0x0F, 0x02, false},   // ... not a valid LTO1 setting
        {"lto1", 0x21, 2, 0x0F, 0x05, true},    // 12 MB/s on LTO1
        {"lto2", 0x21, 11, 0xFF, 0x02, true},   // compression control: disabled
        {"lto2", 0x0A, 9, 0x07, 0x01, true},    // load parameter: hold
        {"lto2", 0x0A, 9, 0x08, 0x08, false},   // a bit outside the load field
        {"lto2", 0x0F, 8, 0xFF, 0x55, false},   // the algorithm is fixed
        {"dds4", 0x21, 2, 0x0F, 0x03, false},   // page missing on DDS
    };
    for (const auto& c : cases) {
        auto d = makeDevice(c.personality);
        auto current = dataIn(*d, modeSense(c.page, 255), 255);
        // Without the page nothing can be selected, so the case must expect refusal and the select
        // is skipped.
        if (!current.good()) {
            EXPECT_FALSE(c.accepted) << c.personality << " page " << int(c.page);
            continue;
        }
        auto r = changePageByte(*d, c.page, c.dataByte, c.mask, c.value);
        EXPECT_EQ(r.good(), c.accepted) << c.personality << " page " << int(c.page) << " byte " << c.dataByte
                                        << ": " << r.senseText();
        auto after = dataIn(*d, modeSense(c.page, 255), 255).data;
        // On success only the masked bits are compared, since other bytes of the page may change
        // with the setting; on refusal the whole reply, header included, must equal the earlier
        // read.
        if (c.accepted)
            EXPECT_EQ(after[c.dataByte] & c.mask, c.value & c.mask) << c.personality;
        else
            EXPECT_EQ(after, current.data) << "a refused select changes nothing";
    }
}

TEST_F(Pages, ChangeableMasksAndStartingCompression)
{
    auto d = makeDevice("lto2");
    // CDB byte 1 sets DBD so the page starts at byte 4; byte 2 is 4Fh, page control 01b
    // (changeable values) in bits 7-6 and page code 0Fh.
    auto masks = dataIn(*d, {0x1A, 0x08, 0x4F, 0x00, 0xFF, 0x00}, 255);  // page 0Fh, changeable values
    ASSERT_TRUE(masks.good());
    // Exactly the compression-enable bit of the page's third byte is changeable; every other bit
    // of that byte reads 0 in the mask.
    EXPECT_EQ(masks.data[6], 0x80);
    EXPECT_EQ(dataIn(*d, modeSense(0x0F, 255), 255).data[6] & 0x80, 0x80) << "LTO ships with compression on";

    DeviceConfig off;
    off.compression = false;
    // The compression setting of DeviceConfig decides the starting value of that bit.
    EXPECT_EQ(dataIn(*makeDevice("lto2", off), modeSense(0x0F, 255), 255).data[6] & 0x80, 0);
}

TEST_F(Pages, BlockDescriptorSelectsFixedOrVariableRecords)
{
    auto d = makeDevice("lto2");
    // Parameter list for MODE SELECT(6): a 4-byte header with device-specific byte 10h and
    // descriptor length 8, then a descriptor with density 0 and block length 000200h in bytes
    // 9-11.
    std::vector<std::uint8_t> list = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0, 0x02, 0x00};  // 512-byte blocks
    ASSERT_TRUE(dataOut(*d, modeSelect(12), list).good());
    // A fixed-mode WRITE(6) of one 512-byte block is expected to succeed once the descriptor has
    // switched the drive from variable to fixed 512-byte blocks.
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, true, 1), std::vector<std::uint8_t>(512)).good());
}

struct DensityCase {
    const char* personality;
    std::uint8_t asked;
    const char* sense;      // of the MODE SELECT
    std::uint8_t reported;  // by MODE SENSE afterwards
};

TEST_F(Pages, DensityCodesAreKeptOrRefused)
{
    const DensityCase cases[] = {
        {"dds4", 0x25, "00/FF/FF", 0x25},  // DDS3, a format the drive writes
        {"dds4", 0x00, "00/FF/FF", 0x26},  // 0: the default stays
        {"dds4", 0x40, "05/26/00", 0x26},  // an LTO density
        {"lto2", 0x40, "00/FF/FF", 0x40},
        {"lto2", 0x26, "05/26/00", 0x40},
    };
    for (const auto& c : cases) {
        auto d = makeDevice(c.personality);
        // The density code goes in descriptor byte 0, which is list byte 4; the block length stays
        // 0.
        std::vector<std::uint8_t> list = {0, 0, 0x10, 8, c.asked, 0, 0, 0, 0, 0, 0, 0};
        auto r = dataOut(*d, modeSelect(12), list);
        // A good reply is mapped to "00/FF/FF", so one string column covers success and each
        // refusal sense.
        EXPECT_EQ(r.good() ? "00/FF/FF" : r.senseText(), c.sense) << c.personality << " " << int(c.asked);
        // MODE SENSE(6) with DBD clear and allocation 12 returns header plus descriptor, so byte 4
        // is the density now in effect, including after a refused select.
        auto sensed = dataIn(*d, {0x1A, 0x00, 0x00, 0x00, 12, 0x00}, 12);
        EXPECT_EQ(sensed.data[4], c.reported) << c.personality << " " << int(c.asked);
    }
}

TEST_F(Pages, WritingAndReadingMoveTheCountersThatLogSelectResets)
{
    DeviceConfig config;
    // Each rate entry names page, parameter and events per megabyte moved: page 03h parameter
    // 0006h grows by 2 for each megabyte read, page 02h parameter 0003h by 1 for each megabyte
    // written.
    config.errorRates = {{0x03, 0x0006, 2.0}, {0x02, 0x0003, 1.0}};
    // Page 02h parameter 0006h starts at 5 and has no rate, so writing leaves it at 5.
    config.counters = {{0x02, 0x0006, 5}};
    auto d = makeDevice("lto2", config);
    // Each WRITE(6) with the fixed bit clear moves this whole 1 MiB buffer, so three writes total
    // 3 << 20 bytes.
    std::vector<std::uint8_t> block(1 << 20);
    for (int i = 0; i < 3; ++i)
        dataOut(*d, transfer(0x0A, false, 1 << 20), block);
    // Rewinding lets the two reads return the first two written megabytes.
    noData(*d, rewind());
    for (int i = 0; i < 2; ++i)
        dataIn(*d, transfer(0x08, false, 1 << 20), 1 << 20);

    auto write = dataIn(*d, logSense(0x02, 4096), 4096);
    auto read = dataIn(*d, logSense(0x03, 4096), 4096);
    ASSERT_TRUE(write.good() && read.good());
    EXPECT_EQ(logParameter(write.data, 0x0005), 3u << 20) << "bytes processed";
    EXPECT_EQ(logParameter(write.data, 0x0003), 3u);
    EXPECT_EQ(logParameter(write.data, 0x0006), 5u) << "start value from the device set";
    EXPECT_EQ(logParameter(read.data, 0x0006), 4u) << "two per megabyte read";
    EXPECT_EQ(logParameter(read.data, 0x0005), 2u << 20);
    // Page 0Ch parameter 0000h also counts the 3 MiB written.
    EXPECT_EQ(logParameter(dataIn(*d, logSense(0x0C, 4096), 4096).data, 0x0000), 3u << 20);

    // One reset clears both pages' counters, as the two reads after it show.
    ASSERT_TRUE(noData(*d, logSelectReset()).good());
    EXPECT_EQ(logParameter(dataIn(*d, logSense(0x03, 4096), 4096).data, 0x0006), 0u);
    EXPECT_EQ(logParameter(dataIn(*d, logSense(0x02, 4096), 4096).data, 0x0005), 0u);
    dataOut(*d, transfer(0x0A, false, 1 << 20), block);
    // logCounter reads the counter without LOG SENSE; one more megabyte written after the reset
    // takes parameter 0003h from 0 to 1.
    EXPECT_EQ(d->logCounter(0x02, 0x0003), 1u) << "the rate goes on after the reset";
}

// Every TapeAlert flag is a 1-byte parameter; the device set's list sets
// exactly those, and LOG SELECT with PCR clears them as a drive does.
TEST_F(Pages, TapeAlertFlagsFromTheDeviceSetShowInPage2E)
{
    std::string error;
    // One port and one unit with the lto2 personality and TapeAlert flags 3 and 20 set.
    auto set = parseDeviceSet("[port 0]\n[unit 0:0:1:0]\npersonality = lto2\ntapealert = 3, 20\n", "f", &error);
    ASSERT_TRUE(set) << error;
    // Only the parsed unit's config reaches the device, so the flags must travel through
    // DeviceConfig.
    auto d = makeDevice("lto2", set->units.at(0).config);
    auto page = dataIn(*d, logSense(0x2E, 4096), 4096);
    ASSERT_TRUE(page.good()) << page.senseText();
    ASSERT_EQ(page.data.size(), 4u + 64 * 5) << "flags 0001h to 0040h";
    for (std::uint16_t flag = 1; flag <= 64; ++flag) {
        // Each parameter takes 5 bytes: 2-byte code, control byte, length byte and value; flag n
        // starts at 4 + (n-1)*5, so flag 20 sits at offset 99.
        const std::size_t at = 4 + (flag - 1) * 5u;
        EXPECT_EQ((page.data[at] << 8) | page.data[at + 1], flag);
        EXPECT_EQ(page.data[at + 3], 1) << "flag " << flag << " is one byte";
        EXPECT_EQ(page.data[at + 4], flag == 3 || flag == 20 ? 1 : 0) << "flag " << flag;
    }
    ASSERT_TRUE(noData(*d, logSelectReset()).good());
    // After the reset flag 20's value reads 0.
    EXPECT_EQ(logParameter(dataIn(*d, logSense(0x2E, 4096), 4096).data, 20), 0u);
}

TEST_F(Pages, FractionalRatesAccumulateAcrossTransfers)
{
    DeviceConfig config;
    config.errorRates = {{0x03, 0x0000, 20.0}};  // Travan 40: 20 errors per MB against 2048 blocks per MB
    auto d = makeDevice("travan40", config);
    // Sixteen fixed transfers of 128 blocks in this 64 KiB buffer move 1 MiB in 2048 blocks. At 20
    // per megabyte each transfer earns 1.25 errors; rounding down per transfer would total 16, so
    // reaching 20 needs the fraction carried between transfers.
    std::vector<std::uint8_t> blocks(64 * 1024);
    for (int i = 0; i < 16; ++i)
        dataOut(*d, transfer(0x0A, true, 128), blocks);
    noData(*d, rewind());
    for (int i = 0; i < 16; ++i)
        dataIn(*d, transfer(0x08, true, 128), blocks.size());
    auto page = dataIn(*d, logSense(0x03, 4096), 4096).data;
    EXPECT_EQ(logParameter(page, 0x0000), 20u);
    // Parameter 0001h counts blocks read: 16 transfers of 128 blocks.
    EXPECT_EQ(logParameter(page, 0x0001), 2048u);
}

TEST_F(Pages, LogPageDirectoryAndUnknownPages)
{
    auto d = makeDevice("dds4");
    auto dir = dataIn(*d, logSense(0x00, 255), 255);
    ASSERT_TRUE(dir.good());
    // The directory lists exactly five pages for dds4; 33h, which holds the travan40 serial, is
    // absent, so it is refused below.
    EXPECT_EQ(text(dir.data, 4, dir.data[3]), std::string("\x00\x02\x03\x0C\x2E", 5));
    EXPECT_EQ(dataIn(*d, logSense(0x33, 255), 255).senseText(), "05/24/00");
    auto truncated = dataIn(*d, logSense(0x03, 16), 16);
    // A short allocation trims the page instead of failing the command.
    EXPECT_TRUE(truncated.good());
    EXPECT_EQ(truncated.data.size(), 16u) << "allocation length limits the answer";
}

TEST_F(Pages, ReadBufferAreasHaveTheirSizesAndStayTheSame)
{
    auto lto = makeDevice("lto1");
    auto eeprom = dataIn(*lto, readBuffer(0x01, 0x55, 0xFFFFFF, 0x2000), 0x2000);
    ASSERT_TRUE(eeprom.good());
    EXPECT_EQ(eeprom.data.size(), 8192u);
    // A second read returns identical bytes, so the area stays fixed across reads instead of
    // changing per call.
    EXPECT_EQ(dataIn(*lto, readBuffer(0x01, 0x55, 0xFFFFFF, 0x2000), 0x2000).data, eeprom.data);
    auto cm = dataIn(*lto, readBuffer(0x01, 0x54, 0xFFFFFF, 0x1000), 0x1000);
    ASSERT_TRUE(cm.good());
    EXPECT_EQ(cm.data.size(), 4096u);

    // Trace: a 100-byte size query carries the length at bytes 84-87, low byte first.
    auto query = dataIn(*lto, readBuffer(0x04, 0x07, 0, 100), 100);
    ASSERT_TRUE(query.good());
    // Bytes 84-87 are assembled low byte first; the top byte is widened to 32 bits before the
    // shift so bit 31 cannot land in a signed int.
    std::uint32_t length = query.data[84] | (query.data[85] << 8) | (query.data[86] << 16) |
                           (std::uint32_t(query.data[87]) << 24);
    EXPECT_EQ(length, lto->personality().traceSize);
    auto tail = dataIn(*lto, readBuffer(0x04, 0x07, 0xC000, 0x4000), 0x4000);
    ASSERT_TRUE(tail.good());
    // Reading 4000h bytes at offset C000h returns only what lies before the trace end, so this
    // holds when traceSize is between C000h and 10000h.
    EXPECT_EQ(tail.data.size(), length - 0xC000u) << "the last chunk is short";

    // With the medium removed the cartridge-memory area answers with not-ready sense 02/3A/00.
    lto->setMedium(MediumState::Absent);
    EXPECT_EQ(dataIn(*lto, readBuffer(0x01, 0x54, 0xFFFFFF, 0x1000), 0x1000).senseText(), "02/3A/00")
        << "cartridge memory needs a cartridge";
    // travan40 offers no area 54h, so the read is an illegal request.
    EXPECT_EQ(dataIn(*makeDevice("travan40"), readBuffer(0x01, 0x54, 0xFFFFFF, 0x1000), 0x1000).senseText(),
              "05/24/00");
    EXPECT_EQ(dataIn(*makeDevice("dds3"), readBuffer(0x04, 0x07, 0, 100), 100).senseText(), "05/24/00")
        << "no trace on DDS3";
}

TEST_F(Pages, AReportedTraceLengthSizesTheTraceUpToWhatIsHeld)
{
    struct Case {
        std::uint32_t reported;
        std::size_t held;
    };
    // The cases are a reported length equal to what is held, a small one, and 1000001h, above 1
    // MiB, which is still reported while only 1 << 20 bytes are held.
    for (const Case& c : {Case{16384, 16384}, Case{100, 100}, Case{0x1000001, 1u << 20}}) {
        DeviceConfig config;
        config.traceLength = c.reported;
        auto lto = makeDevice("lto2", config);
        auto query = dataIn(*lto, readBuffer(0x04, 0x07, 0, 100), 100);
        ASSERT_TRUE(query.good());
        EXPECT_EQ(query.data[84] | (query.data[85] << 8) | (query.data[86] << 16) |
                      (std::uint32_t(query.data[87]) << 24),
                  c.reported);
        // Nothing comes back at the held size while the 16 bytes just before it do, which pins the
        // held size exactly.
        auto beyond = dataIn(*lto, readBuffer(0x04, 0x07, std::uint32_t(c.held), 0x4000), 0x4000);
        EXPECT_TRUE(beyond.data.empty()) << "nothing is held past " << c.held;
        EXPECT_EQ(dataIn(*lto, readBuffer(0x04, 0x07, std::uint32_t(c.held - 16), 16), 16).data.size(), 16u);
    }
}

TEST_F(Pages, SelfTestAndElementStatusTakeTheirTime)
{
    auto drive = makeDevice("dat72");
    std::uint64_t before = clock.nowMs();
    // SEND DIAGNOSTIC with byte 1 04h, the self-test bit; the command must advance the fixture
    // clock by at least selfTestMs.
    EXPECT_TRUE(noData(*drive, {0x1D, 0x04, 0, 0, 0, 0}).good());
    EXPECT_GE(clock.nowMs() - before, drive->personality().selfTestMs);
    auto loader = makeDevice("lto2loader");
    // Opcode 07h on a medium changer is INITIALIZE ELEMENT STATUS.
    EXPECT_TRUE(noData(*loader, {0x07, 0, 0, 0, 0, 0}).good());
    EXPECT_TRUE(noData(*loader, testUnitReady()).good()) << "a changer is ready without a tape";
    // READ(6) is refused with invalid-opcode sense on the changer.
    EXPECT_EQ(noData(*loader, transfer(0x08, false, 10)).senseText(), "05/20/00") << "no READ on a changer";
}

}  // namespace
}  // namespace emu::test
