// The log page dump and the binary dumps of EEPROM, cartridge memory and
// trace, against emulated drives; dumps land in a scratch folder.
#include <fstream>
#include <iterator>

#include "operations_fixture.h"

namespace operations_test {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, because
// the stream iterator starts out equal to the end iterator.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds a scratch folder to the operations fixture, so that dump and trace files written by the
// commands can be read back and checked byte for byte.
class Retrieval : public OperationsTest {
protected:
    // File(name) gives a path inside this folder. Every output file in these tests is placed
    // there, including one path under a subfolder that does not exist.
    ScratchFolder folder_;
};

TEST_F(Retrieval, LogPagesDumpsEveryPageOfTheDirectory)
{
    Start(SingleUnit("dds4"));
    // Each page is printed under its own title as rows of up to sixteen hex bytes, followed by a
    // blank line. The directory page comes first and the listed pages follow in order.
    EXPECT_EQ(Run("logpages;"),
              WithHeader({"Issued Cmd: Print Available Log Pages.",
                          " ",
                          "Log Page 00h",
                          "00 00 00 05 00 02 03 0c 2e ",
                          " ",
                          "Log Page 02h",
                          "02 00 00 3c 00 00 00 04 00 00 00 00 00 01 00 04 ",
                          "00 00 00 00 00 02 00 04 00 00 00 00 00 03 00 04 ",
                          "00 00 00 00 00 04 00 04 00 00 00 00 00 05 00 08 ",
                          "00 00 00 00 00 00 00 00 00 06 00 04 00 00 00 00 ",
                          " ",
                          "Log Page 03h",
                          "03 00 00 44 00 00 00 04 00 00 00 00 00 01 00 04 ",
                          "00 00 00 00 00 02 00 04 00 00 00 00 00 03 00 04 ",
                          "00 00 00 00 00 04 00 04 00 00 00 00 00 05 00 08 ",
                          "00 00 00 00 00 00 00 00 00 06 00 04 00 00 00 00 ",
                          "80 08 00 04 00 00 00 00 ",
                          " ",
                          "Log Page 0ch",
                          "0c 00 00 30 00 00 00 08 00 00 00 00 00 00 00 00 ",
                          "00 01 00 08 00 00 00 00 00 00 00 00 00 02 00 08 ",
                          "00 00 00 00 00 00 00 00 00 03 00 08 00 00 00 00 ",
                          "00 00 00 00 ",
                          " ",
                          "Log Page 2eh",
                          "2e 00 01 40 00 01 00 01 00 00 02 00 01 00 00 03 ",
                          "00 01 00 00 04 00 01 00 00 05 00 01 00 00 06 00 ",
                          "01 00 00 07 00 01 00 00 08 00 01 00 00 09 00 01 ",
                          "00 00 0a 00 01 00 00 0b 00 01 00 00 0c 00 01 00 ",
                          "00 0d 00 01 00 00 0e 00 01 00 00 0f 00 01 00 00 ",
                          "10 00 01 00 00 11 00 01 00 00 12 00 01 00 00 13 ",
                          "00 01 00 00 14 00 01 00 00 15 00 01 00 00 16 00 ",
                          "01 00 00 17 00 01 00 00 18 00 01 00 00 19 00 01 ",
                          "00 00 1a 00 01 00 00 1b 00 01 00 00 1c 00 01 00 ",
                          "00 1d 00 01 00 00 1e 00 01 00 00 1f 00 01 00 00 ",
                          "20 00 01 00 00 21 00 01 00 00 22 00 01 00 00 23 ",
                          "00 01 00 00 24 00 01 00 00 25 00 01 00 00 26 00 ",
                          "01 00 00 27 00 01 00 00 28 00 01 00 00 29 00 01 ",
                          "00 00 2a 00 01 00 00 2b 00 01 00 00 2c 00 01 00 ",
                          "00 2d 00 01 00 00 2e 00 01 00 00 2f 00 01 00 00 ",
                          "30 00 01 00 00 31 00 01 00 00 32 00 01 00 00 33 ",
                          "00 01 00 00 34 00 01 00 00 35 00 01 00 00 36 00 ",
                          "01 00 00 37 00 01 00 00 38 00 01 00 00 39 00 01 ",
                          "00 00 3a 00 01 00 00 3b 00 01 00 00 3c 00 01 00 ",
                          "00 3d 00 01 00 00 3e 00 01 00 00 3f 00 01 00 00 ",
                          "40 00 01 00 ",
                          " "}));
    EXPECT_TRUE(Engine().LastResult());
}

TEST_F(Retrieval, LogPagesReportsAnUnreadableDirectoryAndUnavailablePages)
{
    // The log read is scripted to fail six times. The expected output shows the directory as
    // unreadable, with no page printed and the command failing.
    Start(SingleUnit("dds4", "fault = log-sense sense 05/24/00 times 6\n"));
    EXPECT_EQ(Run("logpages;"), WithHeader({"Issued Cmd: Print Available Log Pages.", " ",
                                            "Unable to Access Page 0, Log Page Directory."}));
    EXPECT_FALSE(Engine().LastResult());
    // Adds a rule to the emulation that is already running. The expected lines below show that
    // this time the directory is read, and only the first page, 00h, comes back unavailable.
    Emulated().addFault({0x4D, emu::FaultRule::Effect::Sense, {0x05, 0x24, 0x00}, 0, 0, 1, 1});
    const Lines lines = Run("logpages;");
    // Skips the header, the command title and its blank line, then takes the three lines of the
    // first page's block.
    const Lines firstPage(lines.begin() + long(Header().size()) + 2, lines.begin() + long(Header().size()) + 5);
    EXPECT_EQ(firstPage, (Lines{"Log Page 00h", "Log Page Unavailable.", " "}));
    // The dump still runs to the end and finishes with the blank line of the last page, so one
    // failed page does not cut it short.
    EXPECT_EQ(lines.back(), " ");
    EXPECT_TRUE(Engine().LastResult()) << "one unavailable page does not end the dump";
}

// One binary dump command, holding its test-name suffix, the command word, the expected title and
// success lines, and the exact byte count the written file must hold.
struct DumpCase {
    const char* name;
    const char* command;
    const char* title;
    const char* success;
    std::size_t size;
};

const DumpCase kDumps[] = {
    {"Eeprom", "eeprom", "Issued Cmd: Get EEPROM data.", "EEPROM data successfully retrieved.", 8192},
    {"CartridgeMemory", "cmemory", "Issued Cmd: Get Cartridge Memory data.",
     "Cartridge Memory data successfully retrieved.", 4096},
};

// Runs every test below once for each entry of kDumps.
class Dumps : public Retrieval, public testing::WithParamInterface<DumpCase> {};

TEST_P(Dumps, WriteExactlyTheBytesReceived)
{
    Start(SingleUnit("lto2"));
    const std::string file = folder_.File("dump.bin");
    // The file is pre-filled with 20000 bytes, more than either dump. The size check below
    // therefore proves the file was truncated rather than partly overwritten.
    std::ofstream(file) << std::string(20000, 'x');  // replaced, not appended to
    EXPECT_EQ(Run(std::string(GetParam().command) + ";-f:" + file + ";"),
              WithHeader({GetParam().title, GetParam().success}));
    EXPECT_TRUE(Engine().LastResult());
    const auto bytes = ReadFile(file);
    EXPECT_EQ(bytes.size(), GetParam().size);
    // A file of all zeros would pass the size check. At least one nonzero byte shows that real
    // drive contents were written.
    EXPECT_NE(std::count(bytes.begin(), bytes.end(), 0), long(bytes.size())) << "the drive's contents";
}

TEST_P(Dumps, WithoutAFileTheDriveIsReadAndTheFileOptionAskedFor)
{
    Start(SingleUnit("lto1"));
    EXPECT_EQ(Run(std::string(GetParam().command) + ";"),
              WithHeader({GetParam().title, "-f:filename must be used with binary output commands."}));
    const auto sent = Sent();
    // Even with no file named, the read-buffer request still reaches the drive; only the write of
    // its data is skipped.
    EXPECT_NE(std::find(sent.begin(), sent.end(), kOpReadBuffer), sent.end());
}

TEST_P(Dumps, AnUnwritableFileIsReported)
{
    Start(SingleUnit("lto1"));
    // The subfolder does not exist, so the output file cannot be opened. The command reports this
    // and fails.
    EXPECT_EQ(Run(std::string(GetParam().command) + ";-f:" + folder_.File("missing/dump.bin") + ";"),
              WithHeader({GetParam().title, "Can't open filename for binary write."}));
    EXPECT_FALSE(Engine().LastResult());
}

TEST_P(Dumps, OtherFamiliesAreRefused)
{
    // dat72 is not among the families these dumps serve, so both commands are refused before
    // anything is written.
    Start(SingleUnit("dat72"));
    EXPECT_EQ(Run(std::string(GetParam().command) + ";-f:" + folder_.File("dump.bin") + ";"),
              WithHeader({GetParam().title, "This command is not available for use with this device."}));
}

// Names each instance after the case's name field. Those names must stay unique and usable in
// gtest test names.
INSTANTIATE_TEST_SUITE_P(Areas, Dumps, testing::ValuesIn(kDumps),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Retrieval, CartridgeMemoryNeedsALoadedCartridge)
{
    // With no cartridge loaded, reading cartridge memory fails. The test fixes the number of
    // read-buffer attempts made before the failure line at exactly ten.
    Start(SingleUnit("lto2", "medium = absent\n"));
    EXPECT_EQ(Run("cmemory;-f:" + folder_.File("cm.bin") + ";"),
              WithHeader({"Issued Cmd: Get Cartridge Memory data.", "Unable to read cartridge memory."}));
    const auto sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpReadBuffer), 10);
}

// One trace scenario: the unit's configuration, the platform code passed to Start, the expected
// transcript body and the resulting file size.
struct TraceCase {
    const char* name;
    std::string set;
    int platformCode;
    Lines body;
    // A fileSize of 0 also means the command must report failure; ReadTheWayTheFirmwareAllows
    // checks both.
    std::size_t fileSize;  // 0: no file
};

// Sized traces are written in whole 16384-byte chunks. A length of 40000 needs three chunks,
// giving 49152 bytes, and 100 needs one, giving 16384. An exact 16384 still gets a further zero
// chunk, giving 32768. The old-firmware dds4 rows get a fixed size chosen by the platform code:
// 65536 for code 2 and 32768 for code 1.
const TraceCase kTraces[] = {
    {"Lto2Sized", SingleUnit("lto2", "trace-length = 40000\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Gathering Trace Data for this drive may take several minutes.",
      "Trace completed, binary file created.", " "},
     49152},
    {"WholeChunkGetsAZeroChunk", SingleUnit("dat72", "trace-length = 16384\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Trace completed, binary file created.", " "}, 32768},
    {"Dds4OldFirmwareFixedNt", SingleUnit("dds4", "revision = 9024\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Trace completed, binary file created.", " "}, 65536},
    {"Dds4OldFirmwareFixedWin9x", SingleUnit("dds4", "revision = 9024\n"), 1,
     {"Issued Cmd: Retrieve Trace Data from device.", "Trace completed, binary file created.", " "}, 32768},
    {"Dds4NewFirmwareSized", SingleUnit("dds4", "revision = 9025\ntrace-length = 100\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Trace completed, binary file created.", " "}, 16384},
    {"Lto1OldFirmware", SingleUnit("lto1", "revision = 1127\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Gathering Trace Data for this drive may take several minutes.",
      "Trace information not available with this Firmware Version.", " "},
     0},
    // Without a size answer there is no trace to write, only the failure line.
    {"SizeQueryNeverAnswered", SingleUnit("dat72", "fault = read-buffer sense 05/24/00 times 10\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Trace cmd failed to get data.", " "}, 0},
    {"LengthBeyondTheOffsetField", SingleUnit("lto2", "trace-length = 16777217\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Gathering Trace Data for this drive may take several minutes.",
      "Trace cmd failed to get data.", " "},
     0},
    {"NegativeLength", SingleUnit("lto2", "trace-length = 4294967295\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Gathering Trace Data for this drive may take several minutes.",
      "Trace cmd failed to get data.", " "},
     0},
    {"ChunkFails", SingleUnit("lto2", "trace-length = 40000\nfault = read-buffer sense 04/44/00 after 2\n"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", "Gathering Trace Data for this drive may take several minutes.",
      "Trace cmd failed to get data.", " "},
     0},
    {"Travan", SingleUnit("travan20g"), 2,
     {"Issued Cmd: Retrieve Trace Data from device.", " ", "Trace information not supported with this device type.",
      " "},
     0},
};

class Traces : public Retrieval, public testing::WithParamInterface<TraceCase> {};

TEST_P(Traces, ReadTheWayTheFirmwareAllows)
{
    // Start's second argument is the platform code that separates the two fixed dds4 trace sizes.
    Start(GetParam().set, GetParam().platformCode);
    const std::string file = folder_.File("trace.bin");
    EXPECT_EQ(Run("trace;-f:" + file + ";"), WithHeader(GetParam().body));
    // The result is true exactly when a file of some size is expected.
    EXPECT_EQ(Engine().LastResult(), GetParam().fileSize != 0);
    if (GetParam().fileSize == 0) {
        EXPECT_FALSE(std::filesystem::exists(file)) << "no partial trace is written";
    } else {
        EXPECT_EQ(ReadFile(file).size(), GetParam().fileSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, Traces, testing::ValuesIn(kTraces),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Retrieval, SizedTraceIsTheTraceFollowedByZeros)
{
    Start(SingleUnit("lto2", "trace-length = 40000\n"));
    const std::string file = folder_.File("trace.bin");
    Run("trace;-f:" + file + ";");
    const auto bytes = ReadFile(file);
    // This is an ASSERT, so the indexing below cannot run past a short file.
    ASSERT_EQ(bytes.size(), 49152u);
    // The three bytes at offset 84, read low byte first, hold the configured length. Three bytes
    // can hold at most 16777215, just below LengthBeyondTheOffsetField's 16777217.
    // NegativeLength's 4294967295 is -1 when read as a signed 32-bit value.
    EXPECT_EQ(bytes[84] | (bytes[85] << 8) | (bytes[86] << 16), 40000);
    // Every byte after the 40000 trace bytes, up to the 49152 written, is zero padding.
    EXPECT_TRUE(std::all_of(bytes.begin() + 40000, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Retrieval, TraceWithoutAFileStopsBeforeAnyReadBuffer)
{
    Start(SingleUnit("dat72"));
    EXPECT_EQ(Run("trace;"), WithHeader({"Issued Cmd: Retrieve Trace Data from device.", " ",
                                         "The Trace command requires an output filename.",
                                         "ex, trace -id:x -f:myOutputFilename", " "}));
    const auto sent = Sent();
    // Unlike the binary dumps, trace checks for the file option before sending a single
    // read-buffer request.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kOpReadBuffer), 0);
}

}  // namespace
}  // namespace operations_test
