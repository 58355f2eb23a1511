// Firmware downloads: WRITE BUFFER fills the buffer, a save mode activates a
// complete image for this device, the revision changes and the drive restarts.
#include "emulator_support.h"

namespace emu::test {
namespace {

// Tests the emulated drive's firmware download, which is driven only by SCSI WRITE BUFFER
// commands. downloadInChunks, and the cut and send pair, turn an image into a sequence of WRITE
// BUFFER commands; each test then checks the sense of the final command, the reported revision and
// what TEST UNIT READY shows afterwards. kRows describes one row per update algorithm, and cut
// expands a row into commands that send replays, stopping at the first reply that fails. The
// fixture's clock is advanced by hand, so the restart after a save ends only when a test moves
// time past restartMs.
class Firmware : public ClockFixture {};

// Sends the image the way the diagnostics do: 16 KB chunks with mode 04h at
// growing offsets from the base, then a zero-length mode 05h.
void downloadInChunks(Device& d, const std::vector<std::uint8_t>& image, std::uint32_t base, std::uint8_t finalMode)
{
    // Each chunk is 16384 bytes except possibly the last; a 40 * 1024 byte image goes out as
    // 16384, 16384 and 8192.
    const std::size_t chunk = 16384;
    for (std::size_t at = 0; at < image.size(); at += chunk) {
        std::size_t n = std::min(chunk, image.size() - at);
        // Every chunk is addressed at base plus its position in the image, so a base of 0x100000
        // puts the second chunk at 0x104000.
        auto r = dataOut(d, writeBuffer(0x04, base + std::uint32_t(at), std::uint32_t(n)),
                         {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)});
        // ASSERT_TRUE inside this void helper leaves only the helper on failure, and the calling
        // test carries on with its own checks.
        ASSERT_TRUE(r.good()) << "chunk at " << at << ": " << r.senseText();
    }
    // The empty commit is addressed just past the last byte, so a 5 * 16384 byte image commits at
    // offset 81920.
    auto commit = noData(d, writeBuffer(finalMode, base + std::uint32_t(image.size()), 0));
    ASSERT_TRUE(commit.good()) << commit.senseText();
}

TEST_F(Firmware, SavedImageChangesTheRevisionAndTheDriveRestarts)
{
    auto d = makeDevice("lto2");
    std::vector<std::string> reported;
    // Every revision the device reports as saved is collected, so the test can check that there
    // was exactly one report.
    d->setFirmwareListener([&](const std::string& r) { reported.push_back(r); });
    downloadInChunks(*d, firmwareImage("LTO2", "1390", 5 * 16384), 0, 0x05);

    EXPECT_EQ(d->revision(), "1390");
    EXPECT_EQ(reported, std::vector<std::string>{"1390"});
    // 02/04/01 is the standard "not ready, becoming ready" sense, shown while the new firmware
    // starts.
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01") << "restarting";
    auto during = dataIn(*d, inquiry(64), 64);
    ASSERT_TRUE(during.good()) << "inquiry answers during the restart";
    // Bytes 32 to 35 of standard INQUIRY data are the product revision, which already reads 1390
    // before the restart ends.
    EXPECT_EQ(std::string(during.data.begin() + 32, during.data.begin() + 36), "1390");

    // One millisecond short of restartMs the drive is still restarting; the next advance of 1 ms
    // shows that the restart ends at exactly restartMs.
    clock.advance(d->personality().firmware.restartMs - 1);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    clock.advance(1);
    // The power-on or reset unit attention appears once; the TEST UNIT READY after it already sees
    // that the medium is absent.
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00") << "reset reported once";
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/3A/00") << "the restart unthreaded the tape";
    EXPECT_EQ(d->medium(), MediumState::Ejected);
}

TEST_F(Firmware, RestartTimeComesFromTheDeviceSet)
{
    DeviceConfig config;
    config.restartMs = 2000;
    // The restartMs in the DeviceConfig replaces the personality's restart time, so readiness
    // comes at exactly 2000 ms.
    auto d = makeDevice("dds4", config);
    downloadInChunks(*d, firmwareImage("DDS4", "9030", 40 * 1024), 0, 0x05);
    clock.advance(1999);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    clock.advance(1);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00");
}

TEST_F(Firmware, DdsThreeImagesStartAtItsBufferBase)
{
    auto d = makeDevice("dds3");
    auto image = firmwareImage("DDS3", "7200", 3 * 16384);
    // For dds3 an address of 0 lies below its buffer base of 0x100000, so the chunk is refused as
    // an invalid CDB field.
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).senseText(),
              "05/24/00")
        << "below the base";
    downloadInChunks(*d, image, 0x100000, 0x05);
    EXPECT_EQ(d->revision(), "7200");
}

struct RejectedImage {
    const char* why;
    std::vector<std::uint8_t> image;
    // skipChunk is an index into the 16384-byte chunks, so the value 1 drops the bytes from 16384
    // to 32767.
    std::size_t skipChunk;  // a chunk left out (SIZE_MAX: none)
};

TEST_F(Firmware, ImagesThatAreNotCompleteOrNotForThisDeviceAreRefused)
{
    const RejectedImage cases[] = {
        {"another model's image", firmwareImage("LTO1", "1300", 2 * 16384), SIZE_MAX},
        {"no tag at all", std::vector<std::uint8_t>(2 * 16384, 0x5A), SIZE_MAX},
        {"a hole in the image", firmwareImage("LTO2", "1390", 3 * 16384), 1},
    };
    for (const auto& c : cases) {
        auto d = makeDevice("lto2");
        // Each case's image is a whole number of 16384-byte chunks, so every range stays inside
        // the image; the replies are ignored because refusal is expected only at the save.
        for (std::size_t at = 0, i = 0; at < c.image.size(); at += 16384, ++i) {
            if (i == c.skipChunk)
                continue;
            dataOut(*d, writeBuffer(0x04, std::uint32_t(at), 16384),
                    {c.image.begin() + std::ptrdiff_t(at), c.image.begin() + std::ptrdiff_t(at + 16384)});
        }
        // The save is addressed at offset 0 with no data, and it must still be refused because the
        // image itself is wrong.
        auto commit = noData(*d, writeBuffer(0x05, 0, 0));
        EXPECT_EQ(commit.senseText(), "05/26/00") << c.why;
        // 1380 is the revision the lto2 device starts with, and it must survive every refused
        // save.
        EXPECT_EQ(d->revision(), "1380") << c.why;
        EXPECT_TRUE(noData(*d, testUnitReady()).good()) << c.why << ": the old firmware keeps running";
    }
}

TEST_F(Firmware, FinalChunkCanCarryTheSaveAndTheFirstChunkMayBeSentTwice)
{
    auto d = makeDevice("travan40");
    auto image = firmwareImage("TR40", "3C00", 16384 + 100);
    // The same first chunk is sent twice at offset 0; the second copy must be accepted and
    // overwrite the first.
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).good());
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).good());
    // The save command itself carries the last 100 bytes at offset 16384, with no separate empty
    // command after it.
    auto last = dataOut(*d, writeBuffer(0x05, 16384, 100), {image.begin() + 16384, image.end()});
    ASSERT_TRUE(last.good()) << last.senseText();
    EXPECT_EQ(d->revision(), "3C00");
}

TEST_F(Firmware, DownloadAndSaveWithOffsetsActivatesWhenTheTransfersAreOver)
{
    auto d = makeDevice("other-maker");
    auto image = firmwareImage("DLT8", "V200", 2 * 4096 + 256);
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 0, 4096), {image.begin(), image.begin() + 4096}).good());
    // After one mode 07h transfer the revision has not changed yet.
    EXPECT_EQ(d->revision(), "V105") << "not yet: more may follow";
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 4096, 4096), {image.begin() + 4096, image.begin() + 8192}).good());
    // The 3000 ms pause falls between transfers, so when the restart starts is checked against the
    // third transfer, not the first.
    clock.advance(3000);
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 8192, 256), {image.begin() + 8192, image.end()}).good());
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    EXPECT_EQ(d->revision(), "V200");
    // Only restartMs after the third transfer does the restart end, which shows that it was timed
    // from that transfer.
    clock.advance(d->personality().firmware.restartMs);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00")
        << "the restart counts from the last transfer";
}

TEST_F(Firmware, SegmentOffsetAndAppendAddressing)
{
    // A copy of the dds4 personality is changed locally, and the Device keeps a pointer to it
    // through config, so the copy must stay alive as long as the Device.
    Personality segmented = *findPersonality("dds4");
    segmented.firmware.addressing = Addressing::SegmentOffset;
    segmented.firmware.base = 0x20000000;
    DeviceConfig config;
    config.personality = &segmented;
    Device d(config);
    auto image = firmwareImage("DDS4", "9100", 0x2000);
    // Position 0x1000 is address 0x21000000 (segment 100h, offset 0).
    ASSERT_TRUE(dataOut(d, writeBuffer(0x04, 0x20000000, 0x1000), {image.begin(), image.begin() + 0x1000}).good());
    // In segment:offset addressing, position p maps to base plus ((p >> 4) << 16) plus (p & 0xF),
    // so position 0x1000 adds 0x01000000.
    ASSERT_TRUE(dataOut(d, writeBuffer(0x04, 0x21000000, 0x1000), {image.begin() + 0x1000, image.end()}).good());
    ASSERT_TRUE(noData(d, writeBuffer(0x05, 0x20000000, 0)).good());
    EXPECT_EQ(d.revision(), "9100");

    Personality appending = *findPersonality("dds4");
    appending.firmware.addressing = Addressing::Append;
    config.personality = &appending;
    Device fixed(config);
    // In Append addressing every 0x800-byte part goes to address 0 and is placed after the
    // previous one, so the 0x2000-byte image takes four commands.
    for (std::size_t at = 0; at < image.size(); at += 0x800)
        ASSERT_TRUE(dataOut(fixed, writeBuffer(0x04, 0x00000000, 0x800),
                            {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + 0x800)})
                        .good());
    ASSERT_TRUE(noData(fixed, writeBuffer(0x05, 0x00000000, 0)).good());
    EXPECT_EQ(fixed.revision(), "9100");
}

// How the update tool cuts an image into WRITE BUFFER commands for one of its
// algorithms: modes, buffer id and offset, transfer size and address rules.
enum CutFlags : unsigned {
    // The flags are bits that combine, for example kResetOffset | kEndMarker for the hp_ultrium
    // row.
    kOneWrite = 0x004,     // the whole image in one final command
    kEndMarker = 0x008,    // all data in the multi mode, then an empty final command
    kResetOffset = 0x010,  // the final command at the initial address
    kFixedOffset = 0x020,  // every command at the initial address
    kSegmentOffset = 0x040,
};

// The WRITE BUFFER address puts bufferId in the top byte and offset below it. multiMode is used
// for every data command except a final one, and transferSize sets how many bytes each command
// carries.
struct AlgorithmRow {
    const char* algorithm;
    const char* personality;
    const char* key;
    std::size_t imageSize;
    unsigned flags;
    std::uint8_t multiMode, finalMode, bufferId;
    std::uint32_t offset;
    std::size_t transferSize;
};

struct SentCommand {
    std::uint8_t mode;
    std::uint32_t address;
    // position and length select the bytes of the image that a command carries; a length of 0
    // means a command with no data.
    std::size_t position, length;
};

std::vector<SentCommand> cut(const AlgorithmRow& row, std::uint8_t bufferId)
{
    // The buffer id is a parameter rather than row.bufferId, so a test can send a wrong one;
    // bufferId 1 with offset 0 gives 0x01000000.
    const std::uint32_t initial = (std::uint32_t(bufferId) << 24) | row.offset;
    auto addressAt = [&](std::size_t p) -> std::uint32_t {
        if (row.flags & kFixedOffset)
            return initial;
        if (row.flags & kSegmentOffset)
            return initial + std::uint32_t(((p >> 4) << 16) + (p & 0xF));
        return initial + std::uint32_t(p);
    };
    if (row.flags & kOneWrite)
        return {{row.finalMode, initial, 0, row.imageSize}};
    std::vector<SentCommand> sent;
    for (std::size_t p = 0; p < row.imageSize; p += row.transferSize) {
        std::size_t n = std::min(row.transferSize, row.imageSize - p);
        // With kEndMarker no data command is final, so all data goes in multiMode and the empty
        // command added below does the save.
        bool finalPart = p + n == row.imageSize && !(row.flags & kEndMarker);
        bool atInitial = finalPart && (row.flags & kResetOffset);
        sent.push_back({finalPart ? row.finalMode : row.multiMode, atInitial ? initial : addressAt(p), p, n});
    }
    if (row.flags & kEndMarker) {
        // For hp_ultrium (70000 bytes in 32768-byte parts) the data goes to 0x01000000, 0x01008000
        // and 0x01010000, and the empty save goes back to 0x01000000.
        bool atInitial = row.flags & (kResetOffset | kFixedOffset);
        sent.push_back({row.finalMode, atInitial ? initial : addressAt(row.imageSize), row.imageSize, 0});
    }
    return sent;
}

// The last reply, or the first that failed.
Reply send(Device& d, const std::vector<std::uint8_t>& image, const std::vector<SentCommand>& commands,
           std::size_t* failedAt = nullptr)
{
    // With an empty command list this default-constructed Reply is what is returned. failedAt is
    // written only when a command fails.
    Reply r;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& c = commands[i];
        auto begin = image.begin() + std::ptrdiff_t(c.position);
        // Commands with data go through dataOut with exactly their bytes of the image; empty ones
        // go through noData with a transfer length of 0.
        r = c.length ? dataOut(d, writeBuffer(c.mode, c.address, std::uint32_t(c.length)),
                               {begin, begin + std::ptrdiff_t(c.length)})
                     : noData(d, writeBuffer(c.mode, c.address, 0));
        if (!r.good()) {
            if (failedAt)
                *failedAt = i;
            return r;
        }
    }
    return r;
}

// Other tests pick rows by index (0 standard, 3 lombard-dat, 8 exabyte_mammoth, 9 hp_ultrium), so
// inserting or reordering rows changes what those tests check.
const AlgorithmRow kRows[] = {
    {"standard", "ltoloader", "LDR1", 10000, kEndMarker, 0x04, 0x05, 0x00, 0, 4096},
    {"belmark_travan", "travan8g", "TR8", 288768, kOneWrite, 0x00, 0x05, 0x00, 0, 4096},
    {"belmark_tr7", "travan40", "TR40", 70000, 0, 0x04, 0x05, 0x00, 0, 4096},
    {"belmark_dds2_512k", "lombard-dat", "LDAT", 524288, kSegmentOffset | kEndMarker, 0x04, 0x07, 0x20, 0, 4096},
    {"belmark_dds3", "dds3", "DDS3", 524288, kEndMarker, 0x04, 0x07, 0x00, 0x100000, 4096},
    {"belmark_dds4", "dds4", "DDS4", 655360, kResetOffset | kEndMarker, 0x04, 0x05, 0x00, 0, 4096},
    {"belmark_ait", "ait2", "AIT2", 262144, kEndMarker, 0x02, 0x05, 0x00, 0x380000, 4096},
    {"belmark_ultrium", "lto2", "LTO2", 1015808, kEndMarker, 0x04, 0x05, 0x00, 0, 4096},
    {"exabyte_mammoth", "exabyte-mammoth", "MAM2", 2 * 4096 + 256, 0, 0x07, 0x07, 0x00, 0, 4096},
    {"hp_ultrium", "hp-ultrium", "HPU2", 70000, kResetOffset | kEndMarker, 0x04, 0x05, 0x01, 0, 32768},
    {"hp_library", "hp-library", "HPLB", 70000, kFixedOffset, 0x04, 0x05, 0x01, 0, 32768},
    {"ibm_library", "ibm-library", "IBML", 70000, 0, 0x05, 0x05, 0x00, 0, 32768},
    {"quantum_dlt", "other-maker", "DLT8", 10000, kEndMarker, 0x04, 0x05, 0x00, 0, 4096},
    {"adic_faststor", "adic-faststor", "FSTR", 63488, kOneWrite, 0x00, 0x05, 0x00, 0, 63488},
};

TEST_F(Firmware, EveryUpdateAlgorithmUpdatesItsDevice)
{
    for (const auto& row : kRows) {
        auto d = makeDevice(row.personality);
        std::string before = d->revision();
        auto image = firmwareImage(row.key, "N3W1", row.imageSize);
        auto commands = cut(row, row.bufferId);
        std::size_t failedAt = SIZE_MAX;
        // All but the last command: nothing runs yet.
        auto head = std::vector<SentCommand>(commands.begin(), commands.end() - 1);
        auto r = send(*d, image, head, &failedAt);
        ASSERT_TRUE(head.empty() || r.good()) << row.algorithm << " command " << failedAt << ": " << r.senseText();
        EXPECT_EQ(d->revision(), before) << row.algorithm << ": nothing runs before the end";
        // The last command alone must do the save; before it, the revision must still be the old
        // one.
        r = send(*d, image, {commands.back()});
        ASSERT_TRUE(r.good()) << row.algorithm << " final: " << r.senseText();
        // The tool's three TEST UNIT READY after the download: the restart shows.
        EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01") << row.algorithm;
        EXPECT_EQ(d->revision(), "N3W1") << row.algorithm;
        clock.advance(d->personality().firmware.restartMs);
        EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00") << row.algorithm;
    }
}

TEST_F(Firmware, TheCutsMatchWhatTheUpdateToolSends)
{
    // Spot checks of the cutting itself, so the table above tests the right sequence.
    auto hp = cut(kRows[9], 0x01);
    ASSERT_EQ(hp.size(), 4u);
    EXPECT_EQ(hp[1].address, 0x01008000u);
    EXPECT_EQ(hp[2].length, 70000u - 65536u);
    EXPECT_EQ(hp[3].address, 0x01000000u);
    EXPECT_EQ(hp[3].length, 0u);
    auto segmented = cut(kRows[3], 0x20);
    // For lombard-dat, bufferId 0x20 gives an initial address of 0x20000000, and the second
    // command, at position 0x1000, lands one segment step above it.
    EXPECT_EQ(segmented[1].address, 0x21000000u) << "position 1000h";
    auto mammoth = cut(kRows[8], 0);
    // For exabyte_mammoth, 8448 bytes in 4096-byte parts gives 4096, 4096 and 256 bytes, with the
    // last in mode 07h because no flag is set.
    ASSERT_EQ(mammoth.size(), 3u);
    EXPECT_EQ(mammoth[2].length, 256u);
}

TEST_F(Firmware, ABufferIdTheModelDoesNotKnowIsRefused)
{
    for (const auto& row : {kRows[9], kRows[0]}) {
        auto d = makeDevice(row.personality);
        auto image = firmwareImage(row.key, "N3W1", row.imageSize);
        // Flipping the low bit turns hp_ultrium's id 0x01 into 0x00 and standard's id 0x00 into
        // 0x01; send stops at the first refusal.
        auto r = send(*d, image, cut(row, std::uint8_t(row.bufferId ^ 0x01)));
        EXPECT_EQ(r.senseText(), "05/24/00") << row.algorithm;
        EXPECT_NE(d->revision(), "N3W1") << row.algorithm;
    }
}

TEST_F(Firmware, AnEmptyFinalSaveWithOffsetsRefusesAnIncompleteImage)
{
    auto d = makeDevice("dds3");
    auto image = firmwareImage("DDS3", "7200", 3 * 4096);
    // The chunk at 0x101000 is never sent, so the image has a hole between the two chunks that are
    // written.
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0x100000, 4096), {image.begin(), image.begin() + 4096}).good());
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0x102000, 4096), {image.begin() + 8192, image.end()}).good());
    // The empty mode 07h save at the end address is refused as an invalid parameter list, and the
    // drive stays ready on its old firmware, 7130.
    EXPECT_EQ(noData(*d, writeBuffer(0x07, 0x103000, 0)).senseText(), "05/26/00");
    EXPECT_EQ(d->revision(), "7130");
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

TEST_F(Firmware, WriteBufferTakesTheTimeOfItsDataRate)
{
    DeviceConfig config;
    config.dataRateMbPerSecond = 1;
    auto d = makeDevice("lto2", config);
    auto before = clock.nowMs();
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0, 65536), std::vector<std::uint8_t>(65536)).good());
    // 65536 bytes take 62.5 ms at 2^20 bytes per second, and the expected 62 fits a megabyte of
    // 2^20 bytes with the millisecond rounded down.
    EXPECT_EQ(clock.nowMs() - before, 62u) << "64 KiB at 1 MB/s";
}

struct ChunkFailure {
    const char* fault;
    std::size_t failingCommand;
    // An empty string means the reply must have no sense bytes at all, which the test checks with
    // sense.empty().
    const char* sense;          // "" when no sense comes back
    std::uint8_t hostStatus;
    bool transportError;
};

TEST_F(Firmware, AScriptedFailureOfAnyChunkLeavesTheOldFirmware)
{
    const AlgorithmRow& row = kRows[0];  // 10000 bytes in three transfers and an empty final command
    const ChunkFailure cases[] = {
        {"write-buffer sense 05/26/00", 0, "05/26/00", 0, false},
        {"write-buffer sense 04/44/00 after 1", 1, "04/44/00", 0, false},
        {"write-buffer host 12 after 1", 1, "", 0x12, true},
        {"write-buffer transport after 3", 3, "", 0, true},
        {"3b busy after 3", 3, "", 0, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto rule = parseFault(c.fault, &error);
        // parseFault fills error when it cannot parse the text, and that message is printed if the
        // assertion fails.
        ASSERT_TRUE(rule) << c.fault << ": " << error;
        DeviceConfig config;
        config.faults = {*rule};
        auto d = makeDevice(row.personality, config);
        int saved = 0;
        d->setFirmwareListener([&](const std::string&) { ++saved; });
        auto image = firmwareImage(row.key, "N3W1", row.imageSize);
        auto commands = cut(row, row.bufferId);
        std::size_t failedAt = SIZE_MAX;
        auto r = send(*d, image, commands, &failedAt);
        EXPECT_EQ(failedAt, c.failingCommand) << c.fault;
        EXPECT_EQ(r.result.transportError, c.transportError) << c.fault;
        EXPECT_EQ(r.result.hostStatus, c.hostStatus) << c.fault;
        if (*c.sense)
            EXPECT_EQ(r.senseText(), c.sense) << c.fault;
        else
            EXPECT_TRUE(r.result.sense.empty()) << c.fault;
        // A download that goes on after a lost chunk is refused at its end.
        if (failedAt + 1 < commands.size()) {
            // The remaining commands start just after the failed one; when the empty save itself
            // failed, nothing is left and this step is skipped.
            auto rest = std::vector<SentCommand>(commands.begin() + std::ptrdiff_t(failedAt) + 1, commands.end());
            EXPECT_EQ(send(*d, image, rest).senseText(), "05/26/00") << c.fault;
        }
        // 0051 is the ltoloader's starting revision, which must survive every case.
        EXPECT_EQ(d->revision(), "0051") << c.fault;
        EXPECT_EQ(saved, 0) << c.fault << ": nothing to write back";
        EXPECT_TRUE(noData(*d, testUnitReady()).good()) << c.fault;
    }
}

TEST_F(Firmware, TransfersOutsideTheBufferAndUnknownModesAreRefused)
{
    auto d = makeDevice("dds4");
    std::uint32_t capacity = d->personality().firmware.capacity;
    // A 16-byte transfer that starts 8 bytes before capacity would run past the buffer's end.
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, capacity - 8, 16), std::vector<std::uint8_t>(16)).senseText(), "05/24/00");
    // Mode 0Eh is not accepted by this device and is refused as an invalid CDB field.
    EXPECT_EQ(dataOut(*d, writeBuffer(0x0E, 0, 16), std::vector<std::uint8_t>(16)).senseText(), "05/24/00");
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, 0, 16), std::vector<std::uint8_t>(8)).senseText(), "05/1A/00")
        << "fewer bytes than the CDB announces";
}

}  // namespace
}  // namespace emu::test
