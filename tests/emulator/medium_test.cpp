// The tape in an emulated drive: records, filemarks, positions, end of data,
// loading, write protection and capacity.
#include "emulator_support.h"

#include "emulator/tape.h"

#include <numeric>
#include <thread>

namespace emu::test {
namespace {

// Tests the emulated tape medium through SCSI commands sent with dataIn, dataOut and noData, and
// also tests the Tape class directly for its capacity limits. The commands cover READ and WRITE in
// variable and fixed modes, filemarks, SPACE, LOCATE, READ POSITION, loading, write protection,
// timing and concurrent callers. pattern fills a buffer with (index + seed) modulo 256, so a
// record read back can be compared with what was written. positionOf reads the block number from
// READ POSITION. Each test builds its own device, and load and restart times pass only when the
// fixture clock is advanced.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 0)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i + seed);
    return v;
}

std::uint32_t positionOf(Device& d)
{
    auto r = dataIn(d, readPosition(), 255);
    EXPECT_TRUE(r.good()) << r.senseText();
    // In the short form of READ POSITION data, bytes 4 to 7 are the first block location,
    // big-endian. EXPECT_TRUE lets the test carry on after a failed read.
    return (r.data[4] << 24) | (r.data[5] << 16) | (r.data[6] << 8) | r.data[7];
}

class Medium : public ClockFixture {};

TEST_F(Medium, VariableRecordsComeBackAsWrittenWithFilemarksBetween)
{
    auto d = makeDevice("lto2");
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 1000), pattern(1000, 1)).good());
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 300), pattern(300, 2)).good());
    ASSERT_TRUE(noData(*d, writeFilemarks(1)).good());
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 50), pattern(50, 3)).good());
    // Two records, one filemark and one more record make four objects, so the next position is 4.
    EXPECT_EQ(positionOf(*d), 4u);
    ASSERT_TRUE(noData(*d, rewind()).good());
    EXPECT_EQ(positionOf(*d), 0u);

    auto first = dataIn(*d, transfer(0x08, false, 1000), 1000);
    EXPECT_TRUE(first.good());
    EXPECT_EQ(first.data, pattern(1000, 1));

    // A longer request for a shorter record: the record, incorrect length, positive residue.
    auto second = dataIn(*d, transfer(0x08, false, 500), 500);
    EXPECT_EQ(second.senseKey(), 0x00);
    EXPECT_EQ(second.senseFlags() & 0x20, 0x20);
    // With the ILI bit set, the information field holds the requested length minus the record
    // length, here 500 - 300 = 200.
    EXPECT_EQ(second.information(), 200);
    EXPECT_EQ(second.data, pattern(300, 2));

    auto mark = dataIn(*d, transfer(0x08, false, 100), 100);
    // A filemark reached by READ shows the FM bit 0x80 with ASC/ASCQ 00/01, and the read moves
    // past the mark.
    EXPECT_EQ(mark.senseFlags() & 0x80, 0x80) << "filemark bit";
    EXPECT_EQ(mark.asc(), 0x00);
    EXPECT_EQ(mark.ascq(), 0x01);

    auto third = dataIn(*d, transfer(0x08, false, 50), 50);
    EXPECT_TRUE(third.good());
    auto end = dataIn(*d, transfer(0x08, false, 50), 50);
    // Reading at end of data gives a blank check with ASC/ASCQ 00/05.
    EXPECT_EQ(end.senseText(), "08/00/05") << "blank check at end of data";
    EXPECT_EQ(positionOf(*d), 4u) << "end of data does not move the tape";
}

TEST_F(Medium, ShortRequestForLongRecordTruncatesWithNegativeResidue)
{
    auto d = makeDevice("lto1");
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 64), pattern(64)).good());
    noData(*d, rewind());
    auto r = dataIn(*d, transfer(0x08, false, 16), 16);
    EXPECT_EQ(r.senseFlags() & 0x20, 0x20);
    // Asking for 16 bytes of a 64-byte record gives a residue of 16 - 64 = -48.
    EXPECT_EQ(r.information(), -48);
    EXPECT_EQ(r.data, pattern(16));
    EXPECT_EQ(positionOf(*d), 1u) << "the rest of the record is skipped";
}

TEST_F(Medium, FixedBlocksFollowTheModeBlockLength)
{
    auto d = makeDevice("travan20g");  // 512-byte blocks
    auto twoBlocks = pattern(1024);
    // In fixed mode the transfer length counts blocks, so 2 means 1024 bytes and two records.
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, true, 2), twoBlocks).good());
    EXPECT_EQ(positionOf(*d), 2u) << "each block is one record";
    ASSERT_TRUE(noData(*d, writeFilemarks(1)).good());
    noData(*d, rewind());

    // Three blocks asked, two there, then the filemark: residue of one block.
    auto r = dataIn(*d, transfer(0x08, true, 3), 1536);
    EXPECT_EQ(r.senseFlags() & 0x80, 0x80);
    // The information field counts blocks not transferred, 3 - 2 = 1, while residual counts host
    // bytes not filled, 1536 - 1024 = 512.
    EXPECT_EQ(r.information(), 1);
    EXPECT_EQ(r.data, twoBlocks);
    EXPECT_EQ(r.result.residual, 512u);

    // A buffer shorter than the blocks asked for gets what it holds and no more.
    noData(*d, rewind());
    // Two 512-byte blocks are requested into a 700-byte buffer: the tape still moves over both
    // blocks, only 700 bytes arrive, and residual stays 0.
    auto cut = dataIn(*d, transfer(0x08, true, 2), 700);
    EXPECT_TRUE(cut.good()) << cut.senseText();
    EXPECT_EQ(cut.data, pattern(700));
    EXPECT_EQ(cut.result.residual, 0u);
    EXPECT_EQ(positionOf(*d), 2u);
}

// FIXED=0 moves one record of the transfer length whatever the mode's block
// length, in both directions; FIXED=1 needs a block length.
TEST_F(Medium, FixedBitZeroInFixedModeMovesOneRecordEitherWay)
{
    auto d = makeDevice("travan20g");  // 512-byte blocks
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 100), pattern(100)).good());
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, true, 1), pattern(512, 1)).good());
    // A 100-byte variable record and one 512-byte block give two records, whatever the fixed block
    // length.
    EXPECT_EQ(positionOf(*d), 2u);
    noData(*d, rewind());
    auto variable = dataIn(*d, transfer(0x08, false, 100), 100);
    ASSERT_TRUE(variable.good()) << variable.senseText();
    EXPECT_EQ(variable.data, pattern(100));
    EXPECT_TRUE(dataIn(*d, transfer(0x08, false, 512), 512).good()) << "a block read as one record";
    noData(*d, rewind());
    auto asBlock = dataIn(*d, transfer(0x08, true, 1), 512);
    // A fixed read of one 512-byte block that meets the 100-byte record sets ILI.
    EXPECT_EQ(asBlock.senseFlags() & 0x20, 0x20) << "a 100-byte record is not a block";

    auto variableMode = makeDevice("lto2");
    // lto2 runs in variable mode, so FIXED=1 has no block length to use and both READ and WRITE
    // are refused as an invalid CDB field.
    EXPECT_EQ(dataOut(*variableMode, transfer(0x0A, true, 1), pattern(512)).senseText(), "05/24/00");
    EXPECT_EQ(dataIn(*variableMode, transfer(0x08, true, 1), 512).senseText(), "05/24/00");
}

struct BlockLimitCase {
    const char* personality;
    std::uint32_t largest;
};

TEST_F(Medium, ReadBlockLimitsAreWhatWriteEnforces)
{
    for (const auto& c : {BlockLimitCase{"lto2", 0xFFFFFF}, BlockLimitCase{"travan40", 0xFFFF}}) {
        auto d = makeDevice(c.personality);
        // Opcode 05h is READ BLOCK LIMITS: bytes 1 to 3 hold the maximum block length and bytes 4
        // and 5 the minimum.
        auto limits = dataIn(*d, {0x05, 0, 0, 0, 0, 0}, 6);
        ASSERT_TRUE(limits.good());
        std::uint32_t largest = (limits.data[1] << 16) | (limits.data[2] << 8) | limits.data[3];
        EXPECT_EQ(largest, c.largest) << c.personality;
        EXPECT_EQ((limits.data[4] << 8) | limits.data[5], 1) << c.personality;
        // Only a limit below 0xFFFFFF can be exceeded by a 24-bit length, so travan40 is checked
        // for refusals and lto2 is not.
        if (largest < 0xFFFFFF) {
            EXPECT_EQ(dataOut(*d, transfer(0x0A, false, largest + 1), pattern(largest + 1)).senseText(), "05/24/00")
                << c.personality;
            // The mode parameter list has a 4-byte header with a block descriptor length of 8, and
            // the block length sits in bytes 9 to 11, here 0x010000.
            std::vector<std::uint8_t> tooLong = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, std::uint8_t((largest + 1) >> 16),
                                                 std::uint8_t((largest + 1) >> 8), std::uint8_t(largest + 1)};
            EXPECT_EQ(dataOut(*d, modeSelect(12), tooLong).senseText(), "05/26/00") << "as a block length";
        }
        // Capping the write at 1 MiB keeps lto2's 16 MB limit from needing a buffer that large.
        EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, std::min<std::uint32_t>(largest, 1 << 20)),
                            pattern(std::min<std::uint32_t>(largest, 1 << 20)))
                        .good())
            << c.personality;
    }
}

TEST_F(Medium, LocatePastEndOfDataStopsThere)
{
    auto d = makeDevice("lto1");
    for (std::uint8_t i = 0; i < 3; ++i)
        dataOut(*d, transfer(0x0A, false, 10), pattern(10, i));
    noData(*d, rewind());
    // LOCATE(10) carries the block address in bytes 3 to 6, here 9, while end of data is at 3.
    auto r = noData(*d, {0x2B, 0, 0, 0, 0, 0, 9, 0, 0, 0});
    EXPECT_EQ(r.senseText(), "08/00/05");
    EXPECT_EQ(positionOf(*d), 3u) << "at end of data, not where it was";
    // A LOCATE that stays within the data succeeds, moving back to block 1.
    EXPECT_TRUE(noData(*d, {0x2B, 0, 0, 0, 0, 0, 1, 0, 0, 0}).good());
    EXPECT_EQ(positionOf(*d), 1u);
}

TEST_F(Medium, WritingInTheMiddleLosesWhatFollowed)
{
    auto d = makeDevice("dds4");
    for (std::uint8_t i = 0; i < 5; ++i)
        dataOut(*d, transfer(0x0A, false, 10), pattern(10, i));
    noData(*d, rewind());
    dataIn(*d, transfer(0x08, false, 10), 10);
    // Overwriting the second record makes it the last, so the one read after it finds end of data.
    dataOut(*d, transfer(0x0A, false, 10), pattern(10, 9));
    dataIn(*d, transfer(0x08, false, 10), 10);
    EXPECT_EQ(dataIn(*d, transfer(0x08, false, 10), 10).senseText(), "08/00/05");
}

TEST_F(Medium, SpaceMovesOverRecordsAndStopsAtFilemarksAndEndOfData)
{
    auto d = makeDevice("dds4");
    for (int i = 0; i < 3; ++i)
        dataOut(*d, transfer(0x0A, false, 10), pattern(10));
    noData(*d, writeFilemarks(1));
    dataOut(*d, transfer(0x0A, false, 10), pattern(10));
    noData(*d, rewind());

    // For SPACE, byte 1 holds the code (0 blocks, 1 filemarks, 3 end of data) and bytes 2 to 4 the
    // count. Spacing five records passes three, then meets the filemark.
    auto overMark = noData(*d, {0x11, 0x00, 0, 0, 5, 0});  // five records
    EXPECT_EQ(overMark.senseFlags() & 0x80, 0x80);
    // The information field holds the records not spaced, 5 - 3 = 2.
    EXPECT_EQ(overMark.information(), 2);
    EXPECT_EQ(positionOf(*d), 4u) << "just past the filemark";

    noData(*d, rewind());
    ASSERT_TRUE(noData(*d, {0x11, 0x01, 0, 0, 1, 0}).good()) << "one filemark";
    EXPECT_EQ(positionOf(*d), 4u);
    ASSERT_TRUE(noData(*d, {0x11, 0x03, 0, 0, 0, 0}).good()) << "end of data";
    // End of data is after three records, the filemark and one more record, at position 5.
    EXPECT_EQ(positionOf(*d), 5u);
}

TEST_F(Medium, ReadPositionReportsBeginningOfTape)
{
    auto d = makeDevice("lto2");
    auto atStart = dataIn(*d, readPosition(), 255);
    ASSERT_TRUE(atStart.good());
    // Short form READ POSITION data is 20 bytes; bit 7 of byte 0 marks beginning of tape and
    // clears after one record is written.
    EXPECT_EQ(atStart.data.size(), 20u);
    EXPECT_EQ(atStart.data[0] & 0x80, 0x80);
    dataOut(*d, transfer(0x0A, false, 10), pattern(10));
    EXPECT_EQ(dataIn(*d, readPosition(), 255).data[0] & 0x80, 0);
}

TEST_F(Medium, UnloadEjectsAndLoadThreadsAgainAtTheStart)
{
    auto d = makeDevice("lto2");
    dataOut(*d, transfer(0x0A, false, 10), pattern(10));
    ASSERT_TRUE(noData(*d, unload()).good());
    EXPECT_EQ(d->medium(), MediumState::Ejected);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/3A/00");
    EXPECT_EQ(dataIn(*d, transfer(0x08, false, 10), 10).senseText(), "02/3A/00");

    std::uint64_t before = clock.nowMs();
    ASSERT_TRUE(noData(*d, load(false)).good());
    // A normal load takes the clock forward by at least the personality's loadMs before it
    // returns.
    EXPECT_GE(clock.nowMs() - before, d->personality().loadMs) << "loading takes the drive's time";
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
    EXPECT_EQ(positionOf(*d), 0u);
    EXPECT_EQ(dataIn(*d, transfer(0x08, false, 10), 10).data, pattern(10)) << "the tape keeps its data";
}

TEST_F(Medium, ImmediateLoadReturnsAtOnceAndTheDriveBecomesReady)
{
    DeviceConfig config;
    config.medium = MediumState::Ejected;
    auto d = makeDevice("lto2", config);
    std::uint64_t before = clock.nowMs();
    // Bit 0 of byte 1 of LOAD UNLOAD asks for immediate return and bit 0 of byte 4 asks for a
    // load, so the clock does not move and the drive is not ready until loadMs passes.
    ASSERT_TRUE(noData(*d, {0x1B, 0x01, 0, 0, 0x01, 0}).good());
    EXPECT_EQ(clock.nowMs(), before);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    clock.advance(d->personality().loadMs);
    EXPECT_TRUE(noData(*d, testUnitReady()).good());
}

TEST_F(Medium, RetensionTakesTimeAndWithoutACartridgeLoadFails)
{
    DeviceConfig empty;
    empty.medium = MediumState::Absent;
    auto none = makeDevice("travan40", empty);
    // load(true) with no cartridge at all reports medium not present.
    EXPECT_EQ(noData(*none, load(true)).senseText(), "02/3A/00");

    DeviceConfig ejected;
    ejected.medium = MediumState::Ejected;
    auto d = makeDevice("travan40", ejected);
    std::uint64_t before = clock.nowMs();
    ASSERT_TRUE(noData(*d, load(true)).good());
    // load(true) on an ejected cartridge takes at least the personality's retensionMs.
    EXPECT_GE(clock.nowMs() - before, d->personality().retensionMs);
}

TEST_F(Medium, WriteProtectionRefusesWritesAndShowsInTheModeHeader)
{
    DeviceConfig config;
    config.writeProtected = true;
    auto d = makeDevice("dds4", config);
    // Data protect with ASC 27h refuses both record writes and filemark writes.
    EXPECT_EQ(dataOut(*d, transfer(0x0A, false, 10), pattern(10)).senseText(), "07/27/00");
    EXPECT_EQ(noData(*d, writeFilemarks(1)).senseText(), "07/27/00");
    auto header = dataIn(*d, modeSense(0x00, 255), 255);
    ASSERT_TRUE(header.good());
    // Bit 7 of byte 2 of the mode parameter header is the write-protect bit, and it follows
    // setWriteProtected at once.
    EXPECT_EQ(header.data[2] & 0x80, 0x80);
    d->setWriteProtected(false);
    EXPECT_EQ(dataIn(*d, modeSense(0x00, 255), 255).data[2] & 0x80, 0);
    EXPECT_TRUE(dataOut(*d, transfer(0x0A, false, 10), pattern(10)).good());
}

TEST_F(Medium, ATapeTheDriveCannotWriteIsRefusedAndReported)
{
    DeviceConfig config;
    config.readOnlyMedium = true;
    auto t40 = makeDevice("travan40", config);
    EXPECT_EQ(dataIn(*t40, modeSense(0x2A, 255), 255).data[1], 0x93) << "medium type other than 95h";
    // An unwritable tape in travan40 is refused with 05/30/00, and the mode header's medium type
    // shows 93h instead of 95h.
    EXPECT_EQ(dataOut(*t40, transfer(0x0A, true, 1), pattern(512)).senseText(), "05/30/00");

    auto t20 = makeDevice("travan20g", config);
    // travan20g reports an unwritable tape through bit 0 of byte 8 of the mode sense data instead
    // of the medium type.
    EXPECT_EQ(dataIn(*t20, modeSense(0x2A, 255), 255).data[8] & 0x01, 0x01) << "not-writable bit";
    auto writable = makeDevice("travan20g");
    EXPECT_EQ(dataIn(*writable, modeSense(0x2A, 255), 255).data[8] & 0x01, 0);
    EXPECT_EQ(dataIn(*makeDevice("travan40"), modeSense(0x2A, 255), 255).data[1], 0x95);
}

TEST_F(Medium, WritingPastTheEarlyWarningReportsEndOfPartitionThenOverflow)
{
    Tape small(64 * 1024);  // the edge of a small tape is cheap to reach
    std::vector<std::uint8_t> block(16 * 1024);
    EXPECT_EQ(small.writeRecord(block), Tape::WriteOutcome::Written);
    EXPECT_EQ(small.writeRecord(block), Tape::WriteOutcome::Written);
    EXPECT_EQ(small.writeRecord(block), Tape::WriteOutcome::Written);
    // After 48 KiB, a 15 KiB record brings the tape to 63 KiB; it is still written but reported
    // past early warning.
    EXPECT_EQ(small.writeRecord(std::span(block).first(15 * 1024)), Tape::WriteOutcome::WrittenPastEarlyWarning);
    // 2 KiB more would take the tape to 65 KiB, beyond its 64 KiB, so the record is refused as
    // volume full.
    EXPECT_EQ(small.writeRecord(std::span(block).first(2 * 1024)), Tape::WriteOutcome::VolumeFull);
    small.rewind();
    EXPECT_EQ(small.writeRecord(block), Tape::WriteOutcome::Written) << "rewriting from the start frees the tape";
    // Writing at the start drops every later object, leaving a single record.
    EXPECT_EQ(small.objectCount(), 1u);

    // The drive reports the same edges as sense data.
    DeviceConfig config;
    config.capacityMb = 1;
    auto d = makeDevice("lto2", config);
    std::vector<std::uint8_t> chunk(256 * 1024);
    // Three 256 KiB records use 768 KiB of the 1 MB tape, and 255 KiB more reaches 1023 KiB, the
    // early-warning edge.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 256 * 1024), chunk).good());
    auto warning = dataOut(*d, transfer(0x0A, false, 255 * 1024), std::vector<std::uint8_t>(255 * 1024));
    EXPECT_EQ(warning.senseText(), "00/00/02");
    // Byte 2 of fixed-format sense carries the EOM bit 0x40 alongside sense key 0.
    EXPECT_EQ(warning.result.sense[2], 0x40) << "end-of-medium bit with no sense";
    auto overflow = dataOut(*d, transfer(0x0A, false, 2048), std::vector<std::uint8_t>(2048));
    // 2048 bytes more would pass capacity, so the write ends with sense key 0Dh, volume overflow.
    EXPECT_EQ(overflow.senseText(), "0D/00/02");
}

TEST_F(Medium, DataRateMakesTransfersTakeTime)
{
    DeviceConfig config;
    config.dataRateMbPerSecond = 10;
    auto d = makeDevice("lto2", config);
    std::uint64_t before = clock.nowMs();
    ASSERT_TRUE(dataOut(*d, transfer(0x0A, false, 1 << 20), std::vector<std::uint8_t>(1 << 20)).good());
    // 2^20 bytes at 10 MB per second take 100 ms, with a megabyte of 2^20 bytes.
    EXPECT_EQ(clock.nowMs() - before, 100u);
}

TEST_F(Medium, ParkingNeedsAnEmptyDrive)
{
    auto d = makeDevice("lto2");
    // Opcode 06h with byte 4 set to 1 parks the arm, and set to 0 unparks it; both need the drive
    // to hold no cartridge at all.
    const std::vector<std::uint8_t> park = {0x06, 0, 0, 0, 1, 0}, unpark = {0x06, 0, 0, 0, 0, 0};
    EXPECT_EQ(noData(*d, park).senseText(), "02/3A/03") << "cartridge loaded";
    noData(*d, unload());
    EXPECT_EQ(noData(*d, park).senseText(), "02/3A/03") << "cartridge still in the drive after unload";
    d->setMedium(MediumState::Absent);
    ASSERT_TRUE(noData(*d, park).good());
    d->setMedium(MediumState::Ejected);
    // With the arm parked, loading an inserted cartridge is refused with 02/04/03.
    EXPECT_EQ(noData(*d, load(false)).senseText(), "02/04/03") << "a parked arm cannot load";
    EXPECT_EQ(noData(*d, unpark).senseText(), "02/3A/03");
    d->setMedium(MediumState::Absent);
    EXPECT_TRUE(noData(*d, unpark).good());

    auto dds = makeDevice("dds4");
    // dds4 does not know opcode 06h, so it is refused as an invalid command operation code.
    EXPECT_EQ(noData(*dds, park).senseText(), "05/20/00") << "only the LTO drives have the arm";
}

TEST_F(Medium, RequestsFromSeveralThreadsAreServedOneAtATime)
{
    auto d = makeDevice("lto2");
    constexpr int kWrites = 400;
    // One thread writes 400 records of 512 bytes while the other reads the position and log page
    // 02h, each call going straight to the same device.
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i)
            dataOut(*d, transfer(0x0A, false, 512), pattern(512, std::uint8_t(i)));
    });
    std::thread observer([&] {
        for (int i = 0; i < kWrites; ++i) {
            dataIn(*d, readPosition(), 255);
            dataIn(*d, logSense(0x02, 4096), 4096);
        }
    });
    writer.join();
    observer.join();
    // Every write is counted even with the reads in between: the position ends at 400, and the log
    // counter checked equals 400 * 512 bytes.
    EXPECT_EQ(positionOf(*d), std::uint32_t(kWrites));
    EXPECT_EQ(d->logCounter(0x02, 0x0005), std::uint64_t(kWrites) * 512);
}

}  // namespace
}  // namespace emu::test
