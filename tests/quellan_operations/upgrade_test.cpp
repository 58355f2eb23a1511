// Drive firmware upgrade against emulated drives: images are generated here
// with the tag the emulator needs to activate them; the refusals come before
// any download, and each failing step ends the upgrade there.
#include <fstream>

#include "drive/TapeDriveOperations.h"
#include "family/FamilyTraits.h"
#include "operations_fixture.h"

namespace operations_test {
namespace {

// Runs the upgrade command against emulated drives and checks the printed lines, the SCSI opcodes
// the emulator received, the virtual clock, the dialogs and the refreshed drive record.
// Upgrade::Image writes each image file into a scratch folder, with a tag the emulator reads in
// order to accept the image as a revision. Table-driven suites cover name, size and family
// refusals, and a fault in each SCSI step. The remaining tests pin the name checks and the
// revision and OEM readings of TapeDriveOperations. Each test calls Start before running, and
// loops call TearDownApplication first, so every case gets a fresh drive.
constexpr std::uint8_t kOpWriteBuffer = 0x3B;
constexpr std::uint8_t kOpInquiry = 0x12;

// Every upgrade transcript begins with these five lines, blank entries included; Opened appends a
// case's own lines to a copy of them.
const Lines kOpening = {"Issued Cmd: Upgrade firmware.", " ",
                        "Depending on the type of device, Upgrading Firmware may",
                        "take anywhere from a few seconds to several minutes.", " "};

// Takes the lines by const reference and returns a new list, so kOpening itself is never changed
// between tests.
Lines Opened(const Lines& rest)
{
    Lines lines = kOpening;
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Counts the bytes equal to opcode in the list that Sent returns, so a zero proves that opcode
// never reached the emulator.
std::size_t Count(const std::vector<std::uint8_t>& sent, std::uint8_t opcode)
{
    return std::size_t(std::count(sent.begin(), sent.end(), opcode));
}

// Fixture for the whole file; folder_ is the scratch folder that both Image and the refusal cases
// use to build paths.
class Upgrade : public OperationsTest {
protected:
    // An image of the given size that the emulated model accepts as revision.
    std::string Image(const std::string& name, const std::string& key, const std::string& revision,
                      std::size_t size)
    {
        // Fills the body with i*7 truncated to a byte; for example, byte 40 holds 280 - 256 = 24.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = char(i * 7);
        }
        const std::string tag = "FWIMG/" + key + "/" + revision + "/";
        // The tag goes at offset 64, and only when it fits whole: "FWIMG/DAT72/A070/" is 17
        // characters, so sizes below 81 get no tag, and the 0-byte Empty case writes an empty
        // file.
        if (size >= tag.size() + 64) {
            bytes.replace(64, tag.size(), tag);
        }
        const std::string path = folder_.File(name);
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed to the command.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    ScratchFolder folder_;
};

TEST_F(Upgrade, Dat72TakesANewerImageAndTheRecordShowsIt)
{
    Start(SingleUnit("dat72"));
    const std::string image = Image("xa070000.bin", "DAT72", "A070", 32768);
    // Read before Run; a successful upgrade refreshes the drive record, so the header is taken
    // from the drive as it was.
    const Lines header = Header();
    EXPECT_EQ(Run("upgrade;-f:" + image + ";"), WithHeaderLines(header, Opened({"Firmware Version A070 installed.", " "})));
    EXPECT_TRUE(Engine().LastResult());
    // Exactly one sheet refresh follows a successful upgrade; every refusal and step fault below
    // expects none.
    EXPECT_EQ(sheet_.refreshed.size(), 1u);
    EXPECT_EQ(Emulated().revision(), "A070");
    // Only the first four characters are compared, since a record's revision string can be longer
    // than the image revision, as "1250 2650-179" is further down.
    EXPECT_EQ(std::string(Drive().Revision().CStr()).substr(0, 4), "A070") << "the drive record is refreshed";
    // The virtual clock, not real time, must have advanced at least 15 s during the upgrade.
    EXPECT_GE(clock_.sleptMs(), 15000u);
    EXPECT_EQ(dialogs_.shown.size(), 1u) << "only the power warning: the image is newer";
}

TEST_F(Upgrade, LtoRevisionsOfTheLongLinesWaitLongerAndWin9xAsksForAReboot)
{
    // restart-seconds = 100 configures the emulated drive; the clock check below demands at least
    // 10 s beyond those 100 s.
    Start(SingleUnit("lto2", "restart-seconds = 100\n"), 1);
    const std::string image = Image("x1400-279.img", "LTO2", "1400", 65536);
    const Lines header = Header();
    EXPECT_EQ(Run("upgrade;-f:" + image + ";"),
              WithHeaderLines(header, Opened({"Firmware Version 1400 installed.", "Windows 98 and Windows Me systems should be",
                                              "rebooted to ensure proper installation.", " "})));
    EXPECT_GE(clock_.sleptMs(), 110000u);
    EXPECT_EQ(Emulated().revision(), "1400");
}

// One row per refusal: the file named fileName is written with the DAT72/A070 tag and size bytes
// unless size is -1, and lines must follow the opening exactly.
struct Refusal {
    const char* name;
    const char* personality;
    const char* fileName;      // as created in the scratch folder
    std::ptrdiff_t size;       // -1: the file is not created
    const char* command;       // the options after the file
    Lines lines;               // after the opening
    bool unloaded;             // the tape was unloaded before the refusal
};

// The last field splits the cases: the size checks and the LTO1 OEM-suffix check run after the
// tape has been unloaded, while the name, extension, family, OEM code, missing file and Travan
// refusals come before the unload.
const Refusal kRefusals[] = {
    {"WrongFamilyCharacter", "dat72", "xb070000.bin", 32768, "",
     {"The firmware file that you have chosen is not supported by your device.", " "}, false},
    {"WrongExtension", "dat72", "xa070000.img", 32768, "",
     {"The firmware file that you have chosen is not supported by your device.", " "}, false},
    {"Dds4ImageOfTheOtherLine", "dds4", "x8300000.bin", 32768, "",
     {"The firmware file that you have chosen is not supported by your device.", " "}, false},
    {"OemCodeDiffers", "dat72", "xa070012.bin", 32768, "",
     {"Unable to continue. OEM specific firmware required.", " "}, false},
    {"FileMissing", "dat72", "xa070000.bin", -1, "", {"Unable to open firmware file.", " "}, false},
    {"NotWholeBlocks", "dat72", "xa070000.bin", 32769, "", {"The selected firmware file appears corrupted.", " "}, true},
    {"Empty", "dat72", "xa070000.bin", 0, "", {"The selected firmware file is empty or unreadable.", " "}, true},
    {"OverTwoMegabytes", "dat72", "xa070000.bin", 2097152 + 16384, "",
     {"The selected firmware file is larger than 2 MB.", " "}, true},
    {"Lto1OemSuffixDiffers", "lto1", "x1300-100.img", 32768, "",
     {"This firmware file is not compatible with this device.", " "}, true},
    {"TravanWithoutUpgrade", "travan20g", "x1000000.dfi", 32768, "",
     {"Firmware Upgrade not supported with this device type.", " "}, false},
};

class UpgradeRefusal : public Upgrade, public testing::WithParamInterface<Refusal> {};

TEST_P(UpgradeRefusal, StopsBeforeAnyDownload)
{
    const Refusal& c = GetParam();
    Start(SingleUnit(c.personality));
    // The path is built even when size is -1, so the FileMissing case names a file that does not
    // exist.
    const std::string path = folder_.File(c.fileName);
    if (c.size >= 0) {
        // Every row writes the same DAT72/A070 tag whatever its personality, so the tag never
        // decides these refusals.
        Image(c.fileName, "DAT72", "A070", std::size_t(c.size));
    }
    EXPECT_EQ(Run("upgrade;-f:" + path + ";" + c.command), WithHeader(Opened(c.lines)));
    EXPECT_FALSE(Engine().LastResult());
    const auto sent = Sent();
    EXPECT_EQ(Count(sent, kOpWriteBuffer), 0u);
    // 0x1B is the SCSI LOAD/UNLOAD opcode; whether it was sent must match the row's unloaded flag,
    // which fixes on which side of the unload each check sits.
    EXPECT_EQ(Count(sent, 0x1B) != 0, c.unloaded);
    EXPECT_EQ(sheet_.refreshed.size(), 0u);
}

// Names each instance after the row's name field, so a failure reads as .../OemCodeDiffers rather
// than as an index.
INSTANTIATE_TEST_SUITE_P(Images, UpgradeRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Upgrade, OemOverrideLetsAnotherOemCodeThrough)
{
    Start(SingleUnit("dat72"));
    const std::string image = Image("xa070012.bin", "DAT72", "A070", 32768);
    // Uses the same name that the OemCodeDiffers row refuses; with -oem the install line must be
    // second to last, before the closing blank.
    const Lines lines = Run("upgrade;-f:" + image + ";-oem;");
    EXPECT_EQ(lines.at(lines.size() - 2), "Firmware Version A070 installed.");
}

TEST_F(Upgrade, AnOlderImageNeedsTheIgnoreSwitch)
{
    Start(SingleUnit("dat72"));
    const std::string image = Image("xa050000.bin", "DAT72", "A050", 32768);
    // Parsing alone and then calling UpgradeFirmware directly bypasses the engine's confirmation,
    // so the older image is refused with the -i advice and no WRITE BUFFER is sent.
    ASSERT_TRUE(Engine().ParseCommand(("upgrade;-f:" + image + ";").c_str()));
    EXPECT_FALSE(application_->Operations()->IsImageNewer(image.c_str()));
    EXPECT_FALSE(application_->Operations()->UpgradeFirmware());
    EXPECT_EQ(list_.lines, WithHeader(Opened({"You have chosen a firmware version that is older or the",
                                              "same as your current version. The command must be rerun",
                                              "with the -i switch used to ignore the version and complete",
                                              "the upgrade.", " "})));
    EXPECT_EQ(Count(Sent(), kOpWriteBuffer), 0u);

    // Through the engine the operator confirms the downgrade and it goes ahead.
    const Lines lines = Run("upgrade;-f:" + image + ";");
    EXPECT_EQ(lines.at(lines.size() - 2), "Firmware Version A050 installed.");
    // Two dialogs: the power warning seen in the Dat72 test, plus the downgrade confirmation that
    // a newer image never raises.
    EXPECT_EQ(dialogs_.shown.size(), 2u);
}

TEST_F(Upgrade, LoadersArePointedToTheirOwnUtility)
{
    // A raw device set: one port with the aic78xx driver, and a loader personality claimed as
    // Changer0 at target 6.
    Start("[port 0]\ndriver = aic78xx\n\n[unit 0:0:6:0]\npersonality = lto2loader\nclaimed = Changer0\n");
    const std::string image = Image("x1400-279.img", "LDR2", "1400", 32768);
    EXPECT_EQ(Run("upgrade;-f:" + image + ";"),
              (Lines{" ", "LTO Loader Firmware Upgrade is now supported via a specialized",
                     "loader firmware utility, available from the support web site.", " "}));
    // The loader answer comes before any request and without the opening lines, so not even an
    // inquiry reaches the emulator.
    EXPECT_TRUE(Sent().empty());
}

// One SCSI step of the upgrade fails; the upgrade ends with its lines and
// sends nothing after the failed request.
struct UpgradeStep {
    const char* name;
    const char* fault;
    Lines lines;  // after the opening
    std::uint8_t failedOpcode;
};

// Each fault names an opcode and a sense key/ASC/ASCQ triple. Going by the row names, and with the
// first WRITE BUFFER being the priming chunk, after 1, after 2 and after 3 land on the loop chunk,
// the final chunk and the activation of a 32768-byte image.
const UpgradeStep kUpgradeSteps[] = {
    {"InitialInquiry", "inquiry sense 04/44/00 times 11 after 1", {"Initial device inquiry failed.", " "}, kOpInquiry},
    {"LoopChunk", "write-buffer sense 05/26/00 after 1",
     {"The operation failed during the actual upgrade of firmware.", "05/26/00", " "}, kOpWriteBuffer},
    {"FinalChunk", "write-buffer sense 05/26/00 after 2",
     {"The operation failed during the actual upgrade of firmware.", "05/26/00", " "}, kOpWriteBuffer},
    {"Activation", "write-buffer sense 04/44/00 after 3",
     {"The operation failed during the actual upgrade of firmware.", "04/44/00", " "}, kOpWriteBuffer},
    {"PostUpgradeInquiry", "inquiry sense 04/44/00 times 11 after 3", {"Post-Upgrade Drive Inquiry Failed.", " "},
     kOpInquiry},
};

class UpgradeStepFault : public Upgrade, public testing::WithParamInterface<UpgradeStep> {};

TEST_P(UpgradeStepFault, EndsThereAndSendsNothingMore)
{
    Start(SingleUnit("dat72"));
    // Scripted after start-up, so discovery's own inquiries do not count.
    std::string error;
    // On a malformed fault string the result is empty and error is filled, so the assertion prints
    // the parser's reason.
    const auto rule = emu::parseFault(GetParam().fault, &error);
    ASSERT_TRUE(rule) << error;
    Emulated().addFault(*rule);
    const std::string image = Image("xa070000.bin", "DAT72", "A070", 32768);
    EXPECT_EQ(Run("upgrade;-f:" + image + ";"), WithHeader(Opened(GetParam().lines)));
    EXPECT_FALSE(Engine().LastResult());
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    // The failing opcode must be the last one sent, which proves the upgrade sends nothing after
    // the failed request.
    EXPECT_EQ(sent.back(), GetParam().failedOpcode);
    EXPECT_EQ(sheet_.refreshed.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, UpgradeStepFault, testing::ValuesIn(kUpgradeSteps),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Upgrade, AFailedPrimingChunkDoesNotStopTheDownload)
{
    // The fault is set in the unit's configuration with no after clause, so it lands on the first
    // WRITE BUFFER, the priming chunk, and the upgrade must still install.
    Start(SingleUnit("dat72", "fault = write-buffer sense 05/26/00\n"));
    const std::string image = Image("xa070000.bin", "DAT72", "A070", 32768);
    const Lines lines = Run("upgrade;-f:" + image + ";");
    EXPECT_EQ(lines.at(lines.size() - 2), "Firmware Version A070 installed.");
}

TEST_F(Upgrade, Dds3DownloadFailurePointsToTheBusNote)
{
    Start(SingleUnit("dds3", "fault = write-buffer sense 0B/47/00 after 1\n"));
    const std::string image = Image("x7990000.bin", "DDS3", "7990", 32768);
    // -i skips the version check so that the download is reached; after 1 lets the first WRITE
    // BUFFER pass and fails the next one with 0B/47/00.
    const Lines lines = Run("upgrade;-f:" + image + ";-i;");
    // Only the last eight lines are compared: the failure line, the sense triple, a blank, the
    // four-line note and the closing blank.
    const Lines tail(lines.end() - 8, lines.end());
    EXPECT_EQ(tail, (Lines{"The command to upgrade firmware failed; however, see Note 1.", "0B/47/00", " ",
                           "Note 1: DDS3 drives that share a bus with a CDROM or Disk typically",
                           "exhibit time-outs during firmware upgrade. The time-out is usually forced by",
                           "one of the other devices. In most cases, the firmware upgrade is successful.",
                           "Nevertheless, to ensure stable operation, the system should be restarted.", " "}));
}

// forFamily is the expected IsImageForFamily answer for path on a drive of that personality and
// revision.
struct NameCase {
    const char* personality;
    const char* revision;  // empty: the model's own
    const char* path;
    bool forFamily;
};

TEST_F(Upgrade, ImageNamesAreCheckedAgainstTheFamily)
{
    // The DDS4 rows show that the answer follows the drive's revision: with 9025 an x9 name passes
    // and an x8 name fails, while with 8025 the x8 name passes. The LTO1 rows accept a name
    // without the x-dash form when it ends in .img, and an empty path is refused.
    const NameCase cases[] = {
        {"travan40", "", "C:\\FW\\X1000000.DFI", true},  {"travan40", "", "x3000000.dfi", true},
        {"travan40", "", "x2000000.dfi", false},         {"dds3", "", "x7000000.bin", true},
        {"dds4", "9025", "x9000000.bin", true},           {"dds4", "9025", "x8000000.bin", false},
        {"dds4", "8025", "x8000000.bin", true},           {"dat72", "", "xa.bin", false},
        {"lto1", "", "x1000-000.img", true},              {"lto1", "", "x1000-200.img", false},
        {"lto1", "", "abcdefg.img", true},                {"lto1", "", "abcdefg.bin", false},
        {"lto2", "", "x1000-200.img", true},              {"lto2", "", "x2000-200.img", false},
        {"lto2", "", "", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.personality) + " " + c.path);
        // Each case needs a fresh application, because its personality and revision come from the
        // configuration passed to Start.
        TearDownApplication();
        // An empty revision adds no line, leaving the personality's own revision.
        Start(SingleUnit(c.personality, c.revision[0] ? std::string("revision = ") + c.revision + "\n" : ""));
        EXPECT_EQ(application_->Operations()->IsImageForFamily(c.path), c.forFamily);
    }
}

// 'quellan-cli help commands' gives each family's example name, and the build
// writes images of those names for the demo drives: each must upgrade its drive.
TEST_F(Upgrade, EachFamilysHelpExampleUpgradesTheDemoDriveOfThatFamily)
{
    struct ExampleCase {
        DriveFamily family;
        const char* personality;
        const char* key;
        const char* revision;
    };
    const ExampleCase cases[] = {
        {DriveFamily::Travan40, "travan40", "TR40", "3B20"}, {DriveFamily::Dds3, "dds3", "DDS3", "7140"},
        {DriveFamily::Dds4, "dds4", "DDS4", "9030"},         {DriveFamily::Dat72, "dat72", "DAT72", "A070"},
        {DriveFamily::Lto1, "lto1", "LTO1", "1260"},         {DriveFamily::Lto2, "lto2", "LTO2", "1390"},
    };
    int upgradable = 0;
    // Counts the families whose traits give an image extension as the families that upgrade;
    // adding one to kDriveFamilyTraits without a row here fails the count.
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        upgradable += row.imageExtension != nullptr ? 1 : 0;
    }
    EXPECT_EQ(upgradable, int(std::size(cases))) << "a family that upgrades needs its example here";
    for (const ExampleCase& c : cases) {
        const char* example = FamilyTraitsOf(c.family).imageExample;
        SCOPED_TRACE(example);
        TearDownApplication();
        Start(SingleUnit(c.personality));
        // Writes the image under the example name from the family's help text, so that name itself
        // must pass every name check for the family.
        const Lines lines = Run("upgrade;-f:" + Image(example, c.key, c.revision, 16384) + ";");
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.at(lines.size() - 2), std::string("Firmware Version ") + c.revision + " installed.");
    }
}

TEST_F(Upgrade, NameAndRevisionReadings)
{
    Start(SingleUnit("lto1"));
    TapeDriveOperations& operations = *application_->Operations();
    EXPECT_STREQ(operations.ImageVersionFromName("/fw/x1300-100.img").CStr(), "1300");
    EXPECT_STREQ(operations.ImageVersionFromName("/fw/a2b3.img").CStr(), "12b3");
    // The OEM code cases pin how odd suffixes are read: letters give 0, a space before the digit
    // gives 7, and a name with no dash gives 0.
    EXPECT_EQ(TapeDriveOperations::ImageOemCode("/fw/x1300-179.img"), 79);
    EXPECT_EQ(TapeDriveOperations::ImageOemCode("/fw/x1300-ab.img"), 0);
    EXPECT_EQ(TapeDriveOperations::ImageOemCode("/fw/x1300-1 7.img"), 7);
    EXPECT_EQ(TapeDriveOperations::ImageOemCode("a.img"), 0);
    // With the dash the build number reads 2500; the same digits without the dash give 0.
    EXPECT_EQ(TapeDriveOperations::ImageBuildNumber("/fw/x13002500-1.img"), 2500);
    EXPECT_EQ(TapeDriveOperations::ImageBuildNumber("/fw/x13025001.img"), 0);
    EXPECT_TRUE(TapeDriveOperations::ImageHasOemSuffix("x1300-1.img"));
    EXPECT_FALSE(TapeDriveOperations::ImageHasOemSuffix("x1300-0.img"));
    // The drive's OEM code comes from the suffix of its revision string, 179 giving 79 just as for
    // the image names.
    Drive().SetRevision("1250 2650-179");
    EXPECT_EQ(operations.DriveOemCode(), 79);
    EXPECT_TRUE(operations.DriveHasOemSuffix());
    // The serial prefix decides the restriction in these two cases: HR is restricted and HU is
    // not.
    Drive().SetSerial("HR12345");
    EXPECT_TRUE(operations.IsRestrictedSerial());
    Drive().SetSerial("HU12345");
    EXPECT_FALSE(operations.IsRestrictedSerial());
}

}  // namespace
}  // namespace operations_test
