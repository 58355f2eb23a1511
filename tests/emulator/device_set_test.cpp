// Device-set files: what they describe, how they fail, and the firmware
// write-back that keeps everything else in them.
#include "emulator_support.h"

#include "emulator/device_set.h"
#include "emulator/device_set_file.h"
#include "platform/interruption.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace emu::test {
namespace {

// Exercises comments after headings and values, a hexadecimal max-transfer, two buses with two
// initiator ids, and a drive with counters, an error rate and a fault beside an unaddressed in-use
// loader and an ejected medium.
const char* const kTwoPorts = R"(# Two adapters
[port 0]
driver = aic78xx
initiator-ids = 7
max-transfer = 0x20000

[port 1]            # the IDE channel
driver = atapi
bus-type = atapi
buses = 2
initiator-ids = 7, 6

[unit 0:0:3:0]
personality = lto2
claimed = Tape0
revision = 1380     # as shipped
write-protect = yes
counter 03:0006 = 2
error-rate 02:0006 = 0.5
fault = write sense 03/0C/00 after 10

[unit 0:0:5:0]
personality = ltoloader
scsi-address = no
in-use = yes

[unit 1:1:0:0]
personality = travan40
medium = ejected
data-rate = 2.5
restart-seconds = 30
)";

TEST(DeviceSetFile, DescribesPortsAndUnits)
{
    std::string error;
    // The second argument is the file name that error messages begin with.
    auto set = parseDeviceSet(kTwoPorts, "two.devices", &error);
    ASSERT_TRUE(set) << error;
    ASSERT_EQ(set->ports.size(), 2u);
    EXPECT_EQ(set->ports[0].driver, "aic78xx");
    // Port 0 names no bus-type and is expected to read as 1; port 1's "atapi" reads as 2.
    EXPECT_EQ(set->ports[0].busType, 1);
    // Hexadecimal is accepted here: 0x20000 is 131072 bytes.
    EXPECT_EQ(set->ports[0].maxTransferLength, 0x20000u);
    EXPECT_EQ(set->ports[1].busType, 2);
    EXPECT_EQ(set->ports[1].busCount, 2);
    EXPECT_EQ(set->ports[1].initiatorIds, (std::vector<int>{7, 6}));

    // Units keep file order, so indexes 0, 1 and 2 follow the sections as written.
    ASSERT_EQ(set->units.size(), 3u);
    const auto& drive = set->units[0];
    EXPECT_EQ(drive.address.target, 3);
    EXPECT_TRUE(drive.claimed);
    EXPECT_EQ(drive.deviceName, "Tape0");
    EXPECT_EQ(drive.config.personality->key, "lto2");
    EXPECT_EQ(drive.config.revision, "1380");
    EXPECT_TRUE(drive.config.writeProtected);
    ASSERT_EQ(drive.config.counters.size(), 1u);
    EXPECT_EQ(drive.config.counters[0].code, 0x0006);
    ASSERT_EQ(drive.config.faults.size(), 1u);
    EXPECT_EQ(drive.config.faults[0].after, 10);

    const auto& loader = set->units[1];
    // A unit without a claimed line is unclaimed.
    EXPECT_FALSE(loader.claimed);
    EXPECT_FALSE(loader.hasScsiAddress);
    EXPECT_TRUE(loader.inUse);

    const auto& ide = set->units[2];
    // Bus 1 is allowed only because port 1 declares buses = 2.
    EXPECT_EQ(ide.address.bus, 1);
    EXPECT_EQ(ide.config.medium, MediumState::Ejected);
    EXPECT_DOUBLE_EQ(ide.config.dataRateMbPerSecond, 2.5);
    // restart-seconds is kept in milliseconds: 30 becomes 30000.
    EXPECT_EQ(ide.config.restartMs, 30000u);
}

struct BadFile {
    const char* text;
    const char* error;
};

TEST(DeviceSetFile, ErrorsNameTheFileAndLine)
{
    // Each error names the line that breaks the rule: a unit lacking a personality is reported at
    // its own heading once the next section starts, and a counter, error rate or speed given
    // before the personality is checked against the personality that follows yet reported at its
    // own line.
    const BadFile cases[] = {
        {"[port 0]\nspeed = 9\n", "f:2: unknown port setting \"speed\""},
        {"[port 0]\n\n[unit 0:0:1:0]\npersonality = lto9\n", "f:4: unknown personality \"lto9\" (known: travan8g, "},
        {"[unit 0:0:1:0]\npersonality = lto2\n", "f:1: unit 0:0:1:0 is on port 0, which has no [port] section before it"},
        {"[port 0]\n[unit 0:1:1:0]\n", "f:2: unit 0:1:1:0 is on bus 1, but port 0 has 1 bus(es)"},
        {"[port 0]\n[unit 0:0:1:0]\nclaimed = Tape0\n[unit 0:0:2:0]\npersonality = dds4\n",
         "f:2: unit 0:0:1:0 has no \"personality\""},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = dds4\n[unit 0:0:1:0]\n", "f:4: unit 0:0:1:0 is described twice"},
        {"[port 0]\n[port 0]\n", "f:2: port 0 is described twice"},
        {"[port 0]\n[unit 0:0:7:0]\n", "f:2: unit 0:0:7:0 uses target 7, the adapter's own id on that bus"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = dds4\nclaimed = Tape0\n[unit 0:0:2:0]\npersonality = lto1\n"
         "claimed = Tape0\n",
         "f:5: class device name Tape0 is given to units 0:0:1:0 and 0:0:2:0"},
        {"driver = x\n", "f:1: \"driver\" outside a [port] or [unit] section"},
        {"[port 0]\n[unit 0:0:1]\n", "f:2: expected a section heading \"[port N]\" or \"[unit P:B:T:L]\""},
        {"[port 0]\n[unit 0:0:1:0]\npersonality dds4\n", "f:3: expected \"key = value\""},
        {"[port 0]\n[unit 0:0:1:0]\nrevision = 12345\n", "f:3: revision is at most 4 characters"},
        {"[port 0]\n[unit 0:0:1:0]\nmedium = maybe\n", "f:3: medium must be loaded, ejected or absent"},
        {"[port 0]\n[unit 0:0:1:0]\nfault = write melt\n", "f:3: bad fault: unknown fault effect \"melt\""},
        {"[port 0]\n[unit 0:0:1:0]\ncounter 3 = 1\n",
         "f:3: expected \"counter PP:CCCC\" with a hexadecimal log page and parameter code"},
        {"[port 0]\n[unit 0:0:1:0]\nclaimed = yes\n", "f:3: claimed takes the class device name (such as Tape0) or no"},
        {"[port 0]\nbus-type = floppy\n", "f:2: unknown bus type \"floppy\""},
        {"[port 0]\n[unit 0:0:1:0]\nerror-rate 03:8008 = 1\npersonality = lto2\n",
         "f:3: personality lto2 keeps no counter 03:8008"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = travan40\ncounter 33:0000 = 1\n",
         "f:4: personality travan40 keeps no counter 33:0000"},
        {"[port 0]\n[unit 0:0:1:0]\ndata-rate = fast\n", "f:3: data-rate must be megabytes per second"},
        {"[port 0]\n[unit 0:0:1:0]\ntrace-length = -1\n", "f:3: trace-length must be a number of bytes"},
        {"[port 0]\n[unit 0:0:1:0]\nspeed = 1\npersonality = lto2\n", "f:3: personality lto2 has no speed 1"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = dds4\nspeed = 0\n", "f:4: personality dds4 has no speed 0"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = lto1\ncompression-control = 4\n",
         "f:4: personality lto1 takes no compression-control 4"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = dat72\nload-mode = 1\n", "f:4: personality dat72 takes no load-mode 1"},
        {"[port 0]\n[unit 0:0:1:0]\nload-mode = hold\n", "f:3: load-mode must be a number"},
        {"[port 0]\n[unit 0:0:1:0]\nunit-attention = always\n", "f:3: unit-attention must be power-on or none"},
        {"[port 0]\n[unit 0:0:1:0]\nvpd-83 = maybe\n", "f:3: vpd-83 must be yes or no"},
        {"[port 0]\n[unit 0:0:1:0]\ntapealert = 65\n", "f:3: tapealert must list TapeAlert flag numbers from 1 to 64"},
        {"[port 0]\n[unit 0:0:1:0]\ntapealert = 0\n", "f:3: tapealert must list TapeAlert flag numbers from 1 to 64"},
        {"[port 0]\n[unit 0:0:1:0]\ntapealert = 3,\n", "f:3: tapealert must list TapeAlert flag numbers from 1 to 64"},
        {"[port 0]\n[unit 0:0:1:0]\ntapealert = clean\n", "f:3: tapealert must list TapeAlert flag numbers from 1 to 64"},
        {"[port 0]\n[unit 0:0:1:0]\npersonality = travan40\ntapealert = 20\n",
         "f:4: personality travan40 keeps no counter 2E:0014"},
    };
    // Each text must fail; tapealert = 20 on travan40 is checked as counter 2E:0014, 20 being
    // 0x14, and target 7 is refused as the adapter's own id even with no initiator-ids line.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseDeviceSet(c.text, "f", &error)) << c.text;
        // Only the expected text's length is compared, so the list of known personalities may run
        // on past its first entry.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
    }
}

TEST(DeviceSetFile, RevisionWriteBackKeepsEverythingElse)
{
    const platform::UnitAddress drive{0, 0, 3, 0};
    // withRevision returns the whole file text with one unit's revision set, or nothing for a unit
    // the text does not describe.
    auto updated = withRevision(kTwoPorts, drive, "1390");
    ASSERT_TRUE(updated);
    std::string expected = kTwoPorts;
    // 15 is the length of "revision = 1380", so only the value changes and the trailing comment
    // stays.
    expected.replace(expected.find("revision = 1380"), 15, "revision = 1390");
    EXPECT_EQ(*updated, expected) << "only the value changes; the comment on the line stays";

    // A unit without a revision line gets one under its heading.
    auto added = withRevision(kTwoPorts, {1, 1, 0, 0}, "3C00");
    ASSERT_TRUE(added);
    EXPECT_NE(added->find("[unit 1:1:0:0]\nrevision = 3C00\npersonality = travan40\n"), std::string::npos);
    // The text grows by exactly the inserted line's 16 bytes, so nothing else moved or changed.
    EXPECT_EQ(added->size(), std::string(kTwoPorts).size() + std::string("revision = 3C00\n").size());

    // The revision line of another unit is not taken for this one's.
    auto loader = withRevision(kTwoPorts, {0, 0, 5, 0}, "0060");
    ASSERT_TRUE(loader);
    EXPECT_NE(loader->find("revision = 1380"), std::string::npos);
    EXPECT_NE(loader->find("[unit 0:0:5:0]\nrevision = 0060\n"), std::string::npos);

    // No section describes target 9, so there is nothing to write back.
    EXPECT_FALSE(withRevision(kTwoPorts, {0, 0, 9, 0}, "0001"));
    auto parsed = parseDeviceSet(*updated, "u", nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->units[0].config.revision, "1390");
}

// What the reader makes of every unit, besides its revision.
std::string otherSettings(const DeviceSetDescription& set)
{
    // One line per unit of address, personality, vendor and serial ("-" when unset), write
    // protection, medium, data rate, fault count and class device name; equal results before and
    // after a write-back show it changed nothing but the revision.
    std::ostringstream out;
    for (const auto& u : set.units) {
        const auto& c = u.config;
        out << u.address.port << ':' << u.address.bus << ':' << u.address.target << ':' << u.address.lun << ' '
            << c.personality->key << ' ' << c.vendor.value_or("-") << ' ' << c.serial.value_or("-") << ' '
            << c.writeProtected << ' ' << int(c.medium) << ' ' << c.dataRateMbPerSecond << ' ' << c.faults.size()
            << ' ' << u.deviceName << '\n';
    }
    return out.str();
}

struct WriteBackCase {
    const char* why;
    std::string before;  // the unit's section, the last in the file
    std::string after;
};

TEST(DeviceSetFile, WriteBackReplacesExactlyWhatTheReaderRead)
{
    // Another unit's revision line comes first and is left alone.
    const std::string others = "[unit 0:0:2:0]\npersonality = dds4\nrevision = 9028\n";
    // Each pair shows the writer replacing exactly the characters the reader took as the value:
    // "revision=\r0" is read as 0 after the bare CR, "1 3 " loses "1 3" but keeps its trailing
    // blank, a comment right after the value stays, and of two revision lines the last, the one
    // the reader keeps, is rewritten.
    const WriteBackCase cases[] = {
        {"LF", "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1380\nserial = A1\n",
         "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1390\nserial = A1\n"},
        {"CR LF", "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision = 1380\r\nserial = A1\r\n",
         "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision = 1390\r\nserial = A1\r\n"},
        {"bare CR before the value", "[unit 0:0:1:0]\npersonality = lto2\nrevision=\r0\n",
         "[unit 0:0:1:0]\npersonality = lto2\nrevision=\r1390\n"},
        {"bare CR before the value, CR LF file", "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision=\r0\r\n",
         "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision=\r1390\r\n"},
        {"CR after the value on the last line", "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1380\r",
         "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1390\r"},
        {"tabs and a trailing comment", "[unit 0:0:1:0]\npersonality = lto2\n\trevision\t=\t1380\t# shipped\n",
         "[unit 0:0:1:0]\npersonality = lto2\n\trevision\t=\t1390\t# shipped\n"},
        {"comment right after the value, CR LF", "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision =1380# x\r\n",
         "[unit 0:0:1:0]\r\npersonality = lto2\r\nrevision =1390# x\r\n"},
        {"a value with a blank inside", "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1 3 \n",
         "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1390 \n"},
        {"the last of two lines counts", "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1111\nrevision = 1380\n",
         "[unit 0:0:1:0]\npersonality = lto2\nrevision = 1111\nrevision = 1390\n"},
        {"no revision line", "[unit 0:0:1:0]   # first\npersonality = lto2\n",
         "[unit 0:0:1:0]   # first\nrevision = 1390\npersonality = lto2\n"},
        {"no revision line, CR LF", "[unit 0:0:1:0]\r\npersonality = lto2\r\n",
         "[unit 0:0:1:0]\r\nrevision = 1390\r\npersonality = lto2\r\n"},
    };
    for (const auto& c : cases) {
        // The edited unit 0:0:1:0 comes second, after the other unit whose 9028 must survive.
        const std::string text = "[port 0]\n" + others + c.before;
        // Parsed before writing so its settings can be compared with the result's.
        auto before = parseDeviceSet(text, "f", nullptr);
        ASSERT_TRUE(before) << c.why;
        auto written = withRevision(text, {0, 0, 1, 0}, "1390");
        ASSERT_TRUE(written) << c.why;
        EXPECT_EQ(*written, "[port 0]\n" + others + c.after) << c.why;
        std::string error;
        auto after = parseDeviceSet(*written, "f", &error);
        ASSERT_TRUE(after) << c.why << ": " << error;
        // units[1] is the edited unit and units[0] the one before it.
        EXPECT_EQ(after->units[1].config.revision, "1390") << c.why;
        EXPECT_EQ(after->units[0].config.revision, "9028") << c.why;
        EXPECT_EQ(otherSettings(*after), otherSettings(*before)) << c.why;
    }
}

class DeviceSetOnDisk : public ClockFixture {
protected:
    DeviceSetOnDisk()
    {
        // Named after gtest's random seed and the test name, so tests do not share a folder.
        dir = std::filesystem::temp_directory_path() /
              ("emu-set-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "set.devices").string();
    }
    ~DeviceSetOnDisk() override { std::filesystem::remove_all(dir); }

    // Binary mode on both sides, so CR and LF bytes are written and compared exactly as given.
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(DeviceSetOnDisk, LoadedSetIsAHostWhoseUnitsAnswer)
{
    write(kTwoPorts);
    std::string error;
    auto host = loadDeviceSet(path, &error);
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->ports().size(), 2u);
    auto units = host->units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].deviceName, "Tape0");
    EXPECT_FALSE(units[1].hasScsiAddress);
    auto inq = units[0].unit->bootInquiry();
    // Bytes 8 to 15 of the INQUIRY answer hold the vendor identification, which comes from the
    // personality since the file gives no vendor.
    EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 16), "ORVANDEL");
    // The file's write-protect = yes makes a write fail with sense 07/27/00.
    EXPECT_EQ(dataOut(*units[0].unit, transfer(0x0A, false, 4), {1, 2, 3, 4}).senseText(), "07/27/00")
        << "write protection from the file";
    // Byte 0 is the peripheral device type; the ltoloader unit reports 08h there.
    EXPECT_EQ(units[1].unit->bootInquiry()[0], 0x08);
}

TEST_F(DeviceSetOnDisk, FirmwareActivationIsWrittenBackAtomically)
{
    write(kTwoPorts);
    namespace fs = std::filesystem;
    // Permissions are narrowed before loading so the test can see the rewrite keep them.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto host = loadDeviceSet(path, nullptr);
    ASSERT_TRUE(host);
    auto unit = host->units()[0].unit;
    auto image = firmwareImage("LTO2", "1390", 16384);
    // A 16384-byte image built for LTO2 with revision 1390 is sent first; the second WRITE BUFFER,
    // whose 0x4000 equals those 16384 bytes, makes the unit take it and write the revision back to
    // the file.
    ASSERT_TRUE(dataOut(*unit, writeBuffer(0x04, 0, 16384), image).good());
    ASSERT_TRUE(noData(*unit, writeBuffer(0x05, 0x4000, 0)).good());

    std::string expected = kTwoPorts;
    expected.replace(expected.find("revision = 1380"), 15, "revision = 1390");
    // The revision value is the file's only change.
    EXPECT_EQ(read(), expected);
    // The rewrite leaves no temporary file beside the set, lock files aside.
    EXPECT_EQ(filesOtherThanLocks(dir), 1u) << "no temporary file is left behind";
#ifndef _WIN32  // Windows keeps only a read-only mark, which a writable set does not have
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the file keeps its permissions";
#endif

    auto again = loadDeviceSet(path, nullptr);
    ASSERT_TRUE(again);
    auto inq = again->units()[0].unit->bootInquiry();
    // Bytes 32 to 35 of INQUIRY hold the product revision level, now read from the rewritten file.
    EXPECT_EQ(std::string(inq.begin() + 32, inq.begin() + 36), "1390") << "the next run sees the new firmware";
}

TEST_F(DeviceSetOnDisk, UpgradeOnARevisionWithAStrayCarriageReturnLeavesAReadableFile)
{
    // A bare CR sits before the revision value; after the upgrade rewrites it, the file must still
    // load.
    write("[port 0]\n[unit 0:0:3:0]\npersonality = lto2\nrevision=\r0\n");
    auto host = loadDeviceSet(path, nullptr);
    ASSERT_TRUE(host);
    auto unit = host->units()[0].unit;
    ASSERT_TRUE(dataOut(*unit, writeBuffer(0x04, 0, 16384), firmwareImage("LTO2", "1390", 16384)).good());
    ASSERT_TRUE(noData(*unit, writeBuffer(0x05, 0x4000, 0)).good());
    std::string error;
    auto again = loadDeviceSet(path, &error);
    ASSERT_TRUE(again) << error;
    auto inq = again->units()[0].unit->bootInquiry();
    EXPECT_EQ(std::string(inq.begin() + 32, inq.begin() + 36), "1390");
}

// MODE SELECT as the diagnostics send it: what MODE SENSE gave, bytes 0 and 1 cleared.
Reply changeModePage(platform::Unit& unit, std::uint8_t page, const std::function<void(std::vector<std::uint8_t>&)>& edit)
{
    auto sensed = dataIn(unit, modeSense(page, 255), 255);
    // A failed MODE SENSE is only recorded; the select is still sent with whatever data came back.
    EXPECT_TRUE(sensed.good()) << sensed.senseText();
    auto data = sensed.data;
    data[0] = data[1] = 0;
    edit(data);
    return dataOut(unit, modeSelect(std::uint8_t(data.size())), data);
}

TEST_F(DeviceSetOnDisk, SettingsAModeSelectSavesAreThereInTheNextRun)
{
    const std::string original = "[port 0]\n[unit 0:0:3:0]\npersonality = lto2\nload-mode = 0   # as shipped\n"
                                 "[unit 0:0:4:0]\npersonality = lto1\n";
    write(original);
    {
        auto host = loadDeviceSet(path, nullptr);
        ASSERT_TRUE(host);
        auto& unit = *host->units()[0].unit;
        // Refused and unsaved changes leave the file alone.
        EXPECT_EQ(changeModePage(unit, 0x21, [](auto& d) { d[2] = (d[2] & 0xF0) | 1; }).senseText(), "05/26/00");
        ASSERT_TRUE(changeModePage(unit, 0x0F, [](auto& d) { d[6] ^= 0x80; }).good()) << "compression itself";
        // Neither the refused speed 1 nor the compression change on page 0Fh is saved, so the file
        // is byte for byte as written.
        EXPECT_EQ(read(), original);

        // Speed 4 and compression-control 2 on page 21h, then byte 4 + 5 of page 0Ah set to 1,
        // which the file keeps as load-mode.
        ASSERT_TRUE(changeModePage(unit, 0x21, [](auto& d) {
                        d[2] = (d[2] & 0xF0) | 4;
                        d[4 + 7] = 2;
                    }).good());
        ASSERT_TRUE(changeModePage(unit, 0x0A, [](auto& d) { d[4 + 5] = 1; }).good());
    }
    // Checked once the host is gone: new settings go directly below the heading,
    // compression-control first, and the existing load-mode line keeps its comment with only its
    // value replaced.
    EXPECT_EQ(read(), "[port 0]\n[unit 0:0:3:0]\ncompression-control = 2\nspeed = 4\npersonality = lto2\n"
                      "load-mode = 1   # as shipped\n[unit 0:0:4:0]\npersonality = lto1\n");

    auto again = loadDeviceSet(path, nullptr);
    ASSERT_TRUE(again);
    auto& unit = *again->units()[0].unit;
    auto settings = dataIn(unit, modeSense(0x21, 255), 255);
    EXPECT_EQ(settings.data[2] & 0x0F, 4) << "speed";
    EXPECT_EQ(settings.data[4 + 7], 2) << "compression-control default";
    EXPECT_EQ(dataIn(unit, modeSense(0x0A, 255), 255).data[4 + 5], 1) << "load behaviour";
    // Target 4's speed stays 0, so saving one unit leaves the other alone.
    EXPECT_EQ(dataIn(*again->units()[1].unit, modeSense(0x21, 255), 255).data[2] & 0x0F, 0) << "the other unit";
}

TEST_F(DeviceSetOnDisk, UnitsOfOneTargetReportEachOtherAndTheirSettings)
{
    // LUN 1 of target 5 comes first; 0:0:5:0 has a power-on unit attention and page 83h, and
    // 0:0:6:0 is alone on its target.
    write("[port 0]\n[unit 0:0:5:1]\npersonality = ltoloader\n[unit 0:0:5:0]\npersonality = lto2\n"
          "unit-attention = power-on\nvpd-83 = yes\n[unit 0:0:6:0]\npersonality = lto1\n");
    std::string error;
    auto host = loadDeviceSet(path, &error);
    ASSERT_TRUE(host) << error;
    auto units = host->units();
    auto luns = dataIn(*units[0].unit, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0}, 64);
    ASSERT_TRUE(luns.good());
    // REPORT LUNS from LUN 1: list length 16 for two 8-byte entries, LUN 0 and then LUN 1, whose
    // entry sets byte 17 to 1.
    EXPECT_EQ(luns.data, (std::vector<std::uint8_t>{0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                     0, 0}));
    // A lone unit answers 16 bytes: the 8-byte header and its own entry.
    EXPECT_EQ(dataIn(*units[2].unit, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0}, 64).data.size(), 16u);
    EXPECT_TRUE(dataIn(*units[1].unit, inquiryPage(0x83, 255), 255).good());
    // The power-on unit attention from the file shows as 06/29/00 on the first TEST UNIT READY,
    // while 0:0:6:0, without one, is ready at once.
    EXPECT_EQ(noData(*units[1].unit, testUnitReady()).senseText(), "06/29/00");
    EXPECT_TRUE(noData(*units[2].unit, testUnitReady()).good());
}

TEST_F(DeviceSetOnDisk, MissingOrBrokenFilesExplainThemselves)
{
    std::string error;
    // Nothing has been written to path yet, so loading fails at opening the file.
    EXPECT_FALSE(loadDeviceSet(path, &error));
    EXPECT_EQ(error, path + ": cannot open the emulated device set");
    write("[port 0]\n[unit 0:0:1:0]\npersonality = nothing\n");
    EXPECT_FALSE(loadDeviceSet(path, &error));
    // Compared only up to " (known", so the list of personalities that follows may change.
    EXPECT_EQ(error.substr(0, error.find(" (known")), path + ":3: unknown personality \"nothing\"");
}

// A set is read up to its size limit: one line for anything larger or endless,
// never an attempt to hold it all.
TEST_F(DeviceSetOnDisk, OversizedEndlessOrUnreadableFilesAreRefusedInOneLine)
{
    // An endless device and a file one byte over the limit get the same size message; a folder
    // gets the system's reason.
    const std::string tooLarge = ": more than 4 MB: not an emulated device set";
    const std::string folder = dir.string();
    const std::string huge = (dir / "huge.devices").string();
    std::ofstream(huge, std::ios::binary) << "[port 0]\n";
    // resize_file makes the file one byte over kMaxDeviceSetFileBytes without writing that data.
    std::filesystem::resize_file(huge, kMaxDeviceSetFileBytes + 1);  // sparse: costs no disk
    const struct {
        const std::string& path;
        std::string error;
    } cases[] = {
        {"/dev/zero", "/dev/zero" + tooLarge},
        {huge, huge + tooLarge},
        {folder, folder + ": cannot read the emulated device set: Is a directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(loadDeviceSet(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DeviceSetOnDisk, SetAtTheSizeLimitIsRead)
{
    std::string text = "[port 0]\n[unit 0:0:1:0]\npersonality = dds4\n";
    const std::string comment = "# padding\n";
    // 10-byte padding lines are added while another still fits; the rest is one line of '#' and a
    // line break, so the file is exactly the limit; 4 bytes left, for example, become "###\n".
    while (text.size() + comment.size() <= kMaxDeviceSetFileBytes)
        text += comment;
    text += std::string(kMaxDeviceSetFileBytes - text.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), kMaxDeviceSetFileBytes);
    write(text);
    std::string error;
    auto host = loadDeviceSet(path, &error);
    ASSERT_TRUE(host) << error;
    // A file of exactly the limit is still read in full.
    EXPECT_EQ(host->units().size(), 1u);
}

TEST(DemoDeviceSet, LoadsAndHoldsTheDemoDrives)
{
    std::string error;
    auto host = loadDeviceSet(QF_DEMO_DEVICE_SET, &error);
    ASSERT_TRUE(host) << error;
    std::vector<std::string> keys;
    for (const auto& u : host->units())
        keys.push_back(dynamic_cast<Device&>(*u.unit).personality().key);
    for (const char* wanted : {"lto2", "lto1", "dds4", "dat72", "travan40", "travan20g", "ltoloader"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), wanted), keys.end()) << wanted;
    auto units = host->units();
    // The demo set must include at least one unit without a SCSI address, one claimed unit and one
    // unclaimed unit.
    EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const auto& u) { return !u.hasScsiAddress; }));
    EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const auto& u) { return u.claimed; }));
    EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const auto& u) { return !u.claimed; }));
}

// A FIFO named as the set is read once its writer has written and closed it;
// one whose writer never comes keeps the reader waiting until the program is
// interrupted.
TEST_F(DeviceSetOnDisk, FifoIsReadFromItsWriterOrLeftOnInterrupt)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so this thread waits for
    // loadDeviceSet, and its close is what ends the reader's data.
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << kTwoPorts; });
    std::string error;
    auto host = loadDeviceSet(path, &error);
    writer.join();
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->units().size(), 3u);

    // No writer this time, so the load keeps waiting; after 200 ms the interrupt is requested and
    // the load must give up with an error.
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::requestInterrupt();
    });
    EXPECT_FALSE(loadDeviceSet(path, &error));
    interrupter.join();
    // Cleared only after the join so the interrupt cannot reach later tests.
    platform::resetInterruptForTesting();
    EXPECT_EQ(error, path + ": reading the emulated device set was interrupted");
#endif
}

}  // namespace
}  // namespace emu::test
