// The profile check command: findings of every kind and the report.
#include <string>
#include <unistd.h>

#include "fimbrel_test_support.h"
#include "profile/devsection.h"
#include "profile/inick.h"

namespace {

// Standard inquiry pattern given to every device section in these tests.
const char* const any_tape = "InquiryStd=Tape:BELMARK ????????????????????\n";

// Runs inside the scratch directory with firmware_dir set to fw, so each AutoFileName is looked up
// and reported under fw/; for example, drive.img becomes fw/drive.img.
class InickTest : public FimbrelTest {
protected:
    std::string profile;

    void SetUp() override
    {
        FimbrelTest::SetUp();
        std::filesystem::current_path(dir);
        std::snprintf(tool_options.firmware_dir, sizeof tool_options.firmware_dir, "fw");
    }

    // Loads the profile, runs inick and returns its exit code and output.
    std::pair<int, std::string> run_inick(const std::string& content)
    {
        use_profile(content);
        profile = path("fimbrel.ini");
        int result = -1;
        testing::internal::CaptureStdout();
        int code = -1;
        try {
            // The profile is preloaded before inick_command runs, and both run under the capture,
            // so anything either one prints lands in out.
            prof_preload();
            result = inick_command(1, nullptr);
        } catch (const tool_exit_thrown& e) {
            code = e.code;
        }
        std::string out = testing::internal::GetCapturedStdout();
        // An exit thrown by the preload or the check fails the test; inick has to return its code
        // rather than end the process.
        EXPECT_EQ(code, -1) << out;
        return {result, out};
    }
};

// The [fimbrel] list names one section for each kind of finding and ends with
// devices07=EndOfDevices, which has no section and gets no finding of its own.
TEST_F(InickTest, ReportsEveryKindOfErrorAndTheTable)
{
    // Each section that wants a file has one, and the multi* pattern has two. stray.dat is named
    // by no section, and .hidden is a dot file, which the Unreferenced list leaves out.
    write("fw/longfilename_v2.img", "image");
    write("fw/noref.bin", "image");
    write("fw/multi1.img", "image");
    write("fw/multi2.img", "image");
    write("fw/bad.fls", std::string(100, 'x'));
    write("fw/stray.dat", "stray");
    write("fw/.hidden", "hidden");
    // UpdatePrepare accepts rewind,Unload in mixed case and tolerates the space in Rewind, Park,
    // so it reports only Park. UpdateAlgorithm accepts both STANDARD and standard.
    std::string content = std::string("[fimbrel]\nmagic=0x5400\n") +
                          "devices00=Good\ndevices01=Errors\ndevices02=NoRef\ndevices03=NoAlg\n"
                          "devices04=Multi\ndevices05=Missing\ndevices06=BadImage\ndevices07=EndOfDevices\n" +
                          "[Good]\n" + any_tape +
                          "ReferenceName=Belmark LTO drive\nInquiryStdAscii=8:BELMARK*\nInquiryStdHex=0:01*\n"
                          "VpdAscii=0x80:4:*\nVpdHex=255:0:*\nInquiryCFR_OEM=A*\nUpdateAlgorithm=STANDARD\n"
                          "UpdatePrepare=rewind,Unload\nAutoFileName=longfilename_v2.img\nAutoFileVersion=??2A\n" +
                          "[Errors]\n" + any_tape +
                          "InquiryStdAscii=x:A*\nInquiryStdHex=8:\nVpdAscii=300:0:A\n"
                          "VpdHex=\"0x80:4:{41,42\"\nInquiryCFR_OEM=\"{A,B\"\nUpdateAlgorithm=nosuch\n"
                          "UpdatePrepare=Rewind, Park\nAutoFileName=\"{x,y\"\n" +
                          "[NoRef]\n" + any_tape +
                          "InquiryStdAscii=\"8:{A,B\"\nUpdateAlgorithm=standard\nAutoFileName=noref.bin\n"
                          "AutoFileVersion=V1.0\n" +
                          "[NoAlg]\n" + any_tape + "ReferenceName=Unused\nAutoFileName=absent.bin\n" +
                          "[Multi]\n" + any_tape +
                          "ReferenceName=Multi drive\nUpdateAlgorithm=standard\nAutoFileName=multi*.img\n"
                          "AutoFileVersion=????\n" +
                          "[Missing]\n" + any_tape +
                          "ReferenceName=Mammoth drive\nUpdateAlgorithm=exabyte_mammoth\nAutoFileName=gone.i\n"
                          "AutoFileVersion=1.23\n" +
                          "[BadImage]\n" + any_tape +
                          "ReferenceName=QIC drive\nUpdateAlgorithm=belmark_qic3080\nAutoFileName=bad.fls\n";
    auto [result, out] = run_inick(content);
    EXPECT_EQ(result, EXIT_ERROR);
    const std::string& p = profile;
    std::string expected =
        p + ": [Good]: AutoFileName=\"longfilename_v2.img\": Warning: fw/longfilename_v2.img: Not a DOS "
            "compatible (8.3) filename\n" +
        p + ": [Errors]: InquiryStdAscii error: \"x:A*\": Invalid or missing Byte Offset field\n" +
        p + ": [Errors]: InquiryStdHex error: \"8:\": Missing ASCII Hex pattern\n" +
        p + ": [Errors]: VpdAscii error: \"300:0:A\": Invalid or missing Page Number field\n" +
        p + ": [Errors]: VpdHex error: \"0x80:4:{41,42\": unbalanced brace\n" +
        p + ": [Errors]: InquiryCFR_OEM error: \"{A,B\": pmatch: unbalanced brace\n" +
        p + ": [Errors]: UpdateAlgorithm error: \"nosuch\": Unrecognized or missing\n" +
        p + ": [Errors]: UpdatePrepare: Park: Unrecognized update preparation command\n" +
        p + ": [Errors]: AutoFileName: \"fw/{x,y\": findunique: unbalanced brace\n" +
        p + ": [NoRef]: InquiryStdAscii error: \"8:{A,B\": unbalanced brace\n" +
        p + ": [NoAlg]: UpdateAlgorithm missing -- Ignored device\n" +
        p + ": [Multi]: AutoFileName error: \"fw/multi*.img\": Pattern matches multiple files\n" +
        p + ": [Missing]: AutoFileName error: \"fw/gone.i\": No matching file found\n" +
        p + ": [BadImage]: AutoFileName=\"bad.fls\": fw/bad.fls: Download(CHECKIMAGE) error: \"fw/bad.fls\": "
            "size 100, need 157696\n" +
        p + ": 12 errors\n"
            "\nWendlock 1.08.20\n"
            "Firmware file.............Tape backup unit.....Firmware revision\n\n"
            "fw/longfilename_v2.img....Belmark LTO drive......2A (42 decimal)\n"
            "fw/multi*.img.............Multi drive.............?\n"
            "fw/gone.i.................Mammoth drive........1.23\n"
            "fw/bad.fls................QIC drive............\n"
            "\nNo ReferenceName\n----------------\n"
            "fw/noref.bin..............[NoRef]..............V1.0\n"
            "\nUnreferenced Files\n------------------\n"
            "fw/stray.dat\n"
            "\nSupported Tape Devices\n----------------------\n"
            "Belmark LTO drive\nMulti drive\nMammoth drive\nQIC drive\n";
    // The output is compared whole, so any change in wording, order, padding or blank lines fails
    // here.
    EXPECT_EQ(out, expected);
    // The check leaves no pending error behind.
    EXPECT_STREQ(pending_report.text, "");
}

TEST_F(InickTest, CleanProfileReportsNoErrors)
{
    write("fw/drive.img", "image");
    auto [result, out] = run_inick(std::string("[fimbrel]\nmagic=0x5400\ndevices00=Dev\n[Dev]\n") + any_tape +
                                   "ReferenceName=The drive\nUpdateAlgorithm=standard\nAutoFileName=drive.img\n"
                                   "AutoFileVersion=0042\n");
    // With no findings the result is EXIT_OK, and the No ReferenceName and Unreferenced Files
    // sections are left out altogether.
    EXPECT_EQ(result, EXIT_OK);
    EXPECT_EQ(out, profile + ": 0 errors\n"
                             "\nWendlock 1.08.20\n"
                             "Firmware file....Tape backup unit....Firmware revision\n\n"
                             "fw/drive.img.....The drive...........0042\n"
                             "\nSupported Tape Devices\n----------------------\nThe drive\n");
}

// The reader takes devices00 to devices99 only; the check names the others
// instead of passing a profile whose sections are silently left out.
TEST_F(InickTest, DeviceKeysTheReaderNeverTakesAreErrors)
{
    write("fw/drive.img", "image");
    // devices99=EndOfDevices is within the range and gives nothing. devicesX and a bare devices
    // key are not list keys, so they pass without remark. devices100 and Devices7 look like list
    // keys and are flagged, which shows that the capital D does not hide a key.
    auto [result, out] =
        run_inick(std::string("[fimbrel]\nmagic=0x5400\ndevices00=Dev\ndevices99=EndOfDevices\ndevices100=Late\n"
                              "Devices7=Short\ndevicesX=NotAListKey\ndevices=Bare\n[Dev]\n") +
                  any_tape + "ReferenceName=The drive\nUpdateAlgorithm=standard\nAutoFileName=drive.img\n");
    EXPECT_EQ(result, EXIT_ERROR);
    // Only the findings part is compared; everything from the table heading onward is cut off.
    EXPECT_EQ(
        out.substr(0, out.find("\nWendlock")),
        profile + ": [fimbrel]: devices100 error: \"Late\": Not read: the device list is devices00 to devices99\n" +
            profile + ": [fimbrel]: Devices7 error: \"Short\": Not read: the device list is devices00 to devices99\n" +
            profile + ": 2 errors\n");
}

TEST_F(InickTest, UnreadableImageIsAnOpenError)
{
    // The superuser can read files whatever their mode, so the open would not fail there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    std::string image = write("fw/locked.img", "image");
    // With every permission bit cleared, opening the image fails, and inick reports the system
    // error instead of checking the contents.
    std::filesystem::permissions(image, std::filesystem::perms::none);
    auto [result, out] = run_inick(std::string("[fimbrel]\nmagic=0x5400\ndevices00=Dev\n[Dev]\n") + any_tape +
                                   "UpdateAlgorithm=standard\nAutoFileName=locked.img\n");
    EXPECT_EQ(result, EXIT_ERROR);
    // Error 13 is the errno returned when opening a file the process has no permission to read
    // (EACCES on Linux).
    EXPECT_NE(out.find(": [Dev]: AutoFileName=\"locked.img\": fw/locked.img: Open error 13: "), std::string::npos)
        << out;
}

}  // namespace
