// The WRITE BUFFER sequence of a firmware download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/TapeDevice.h"
#include "drive/DriveCommandSet.h"
#include "scripted_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One WRITE BUFFER request decoded from its CDB: the mode from byte 1, and the 24-bit big-endian
// buffer offset and length from bytes 3 to 5 and 6 to 8.
struct Sent {
    std::uint8_t mode;
    std::uint32_t offset;
    std::uint32_t length;
    bool operator==(const Sent&) const = default;
};

// Lets gtest print a mismatching sequence readably, with offsets in hex.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{mode " << int(s.mode) << ", offset " << std::hex << s.offset << ", length " << std::dec
               << s.length << "}";
}

class DownloadTest : public testing::Test {
protected:
    DownloadTest() { commandSet.SetTransport(transport); }

    // Each 16384-byte chunk starts with its own number: bytes 0 to 16383 hold 1 and bytes 16384 to
    // 32767 hold 2.
    bool Download(DriveFamily family, std::size_t size)
    {
        drive.SetFamily(family);
        image.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            image[i] = std::uint8_t(i / 16384 + 1);
        }
        // Returns only success or failure; tests that need the sense call DownloadFirmware
        // directly.
        return commandSet.DownloadFirmware(drive, image.data(), image.size()).Ok();
    }

    std::vector<Sent> Sequence() const
    {
        std::vector<Sent> sent;
        for (const auto& r : transport.requests) {
            // Every request must be a WRITE BUFFER with byte 2 zero, and its data phase must match
            // the length in its CDB.
            EXPECT_EQ(r.cdb[0], 0x3B);
            EXPECT_EQ(r.cdb[2], 0);
            sent.push_back({r.cdb[1], std::uint32_t((r.cdb[3] << 16) | (r.cdb[4] << 8) | r.cdb[5]),
                            std::uint32_t((r.cdb[6] << 16) | (r.cdb[7] << 8) | r.cdb[8])});
            EXPECT_EQ(std::uint32_t(r.length), sent.back().length);
        }
        return sent;
    }

    ScriptedTransport transport;
    DriveCommandSet commandSet;
    TapeDevice drive;
    Bytes image;
};

TEST_F(DownloadTest, TwoChunkImage)
{
    // A priming copy of the first chunk at offset 0, then both chunks, then a mode 5 request with
    // no data.
    EXPECT_TRUE(Download(DriveFamily::Dat72, 32768));
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{4, 0, 16384}, {4, 0, 16384}, {4, 0x4000, 16384}, {5, 0, 0}}));
    // Each chunk carries its own part of the image.
    EXPECT_EQ(transport.requests[1].dataOut[0], 1);
    // requests[0] is the priming copy, so the first real chunk is requests[1].
    EXPECT_EQ(transport.requests[2].dataOut[0], 2);
    EXPECT_EQ(transport.requests[3].direction, ScriptedTransport::Direction::None);
}

TEST_F(DownloadTest, ImageShorterThanAChunk)
{
    EXPECT_TRUE(Download(DriveFamily::Lto2, 100));
    // Even a 100-byte image gets a full 16384-byte priming chunk, while the real chunk is only 100
    // bytes.
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{4, 0, 16384}, {4, 0, 100}, {5, 0, 0}}));
    // The priming chunk is padded with zeros, not read past the image.
    const Bytes& primed = transport.requests[0].dataOut;
    EXPECT_EQ(primed[99], 1);
    EXPECT_EQ(primed[100], 0);
    EXPECT_EQ(primed[16383], 0);
}

TEST_F(DownloadTest, UnevenImageEndsWithTheRest)
{
    // 40000 bytes split into two full chunks plus 40000 - 32768 = 7232.
    EXPECT_TRUE(Download(DriveFamily::Dds4, 40000));
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{4, 0, 16384},
                                             {4, 0, 16384},
                                             {4, 0x4000, 16384},
                                             {4, 0x8000, 40000 - 32768},
                                             {5, 0, 0}}));
}

TEST_F(DownloadTest, Dds3StartsAtItsBaseAndKeepsTheOffsetForActivation)
{
    // Offsets start at 0x100000, and the closing mode 5 request repeats the last chunk's offset
    // 0x104000 instead of 0.
    EXPECT_TRUE(Download(DriveFamily::Dds3, 32768));
    EXPECT_EQ(Sequence(), (std::vector<Sent>{
                              {4, 0x100000, 16384}, {4, 0x100000, 16384}, {4, 0x104000, 16384}, {5, 0x104000, 0}}));
}

TEST_F(DownloadTest, Travan40SendsNoPrimingChunkAndSavesWithTheLastOne)
{
    EXPECT_TRUE(Download(DriveFamily::Travan40, 32768));
    // The last chunk itself uses mode 5, so no separate data-less request follows.
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{4, 0, 16384}, {5, 0x4000, 16384}}));
}

TEST_F(DownloadTest, Travan40ShortImageIsOneSavingChunk)
{
    EXPECT_TRUE(Download(DriveFamily::Travan40, 100));
    // An image that fits in one chunk is sent once, in mode 5.
    EXPECT_EQ(Sequence(), (std::vector<Sent>{{5, 0, 100}}));
}

TEST_F(DownloadTest, TheFailedPrimingChunkIsIgnored)
{
    // The single failure hits the priming chunk, and the 32768-byte image still completes in four
    // requests.
    transport.Fail(0x3B, 1);
    EXPECT_TRUE(Download(DriveFamily::Lto1, 32768));
    EXPECT_EQ(transport.requests.size(), 4u);
}

TEST_F(DownloadTest, AFailedChunkEndsTheDownload)
{
    transport.Fail(0x3B, 2);  // priming chunk (ignored) and the first chunk
    // A 65536-byte image would take six requests; once the first real chunk fails, none follow.
    EXPECT_FALSE(Download(DriveFamily::Lto1, 65536));
    EXPECT_EQ(transport.requests.size(), 2u);
}

TEST_F(DownloadTest, TheOutcomeIsThatOfTheRefusedChunkNotThePrimingCopy)
{
    drive.SetFamily(DriveFamily::Lto1);
    image.assign(65536, 1);
    // First run: the failed priming copy carries not-ready sense, yet the result is success with
    // no sense.
    transport.Fail(0x3B, 1, SenseBytes(0x02, 0x04, 0x01));  // the priming copy, ignored
    const ScsiOutcome primed = commandSet.DownloadFirmware(drive, image.data(), image.size());
    EXPECT_TRUE(primed);
    EXPECT_EQ(primed.SenseKind(), SenseCategory::None);

    transport.requests.clear();
    // Second run: both the priming copy and the first chunk fail, and the returned outcome carries
    // the chunk's illegal-request sense.
    transport.Fail(0x3B, 2, SenseBytes(0x05, 0x26, 0x00));
    const ScsiOutcome refused = commandSet.DownloadFirmware(drive, image.data(), image.size());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.SenseKind(), SenseCategory::IllegalRequest);
    EXPECT_EQ(refused.Sense().asc, 0x26);
}

TEST_F(DownloadTest, TheActivationResultIsTheDownloadResult)
{
    drive.SetFamily(DriveFamily::Dat72);
    image.assign(16384, 1);
    // Fail only the data-less activation command.
    struct FailLast : ScriptedTransport {
        // Overrides without calling the base, so the data-less activation is neither recorded nor
        // delivered.
        ScsiOutcome ExecuteNoData(const ScsiTarget&, const std::uint8_t*, int) override
        {
            return ScsiOutcome::NotDelivered();
        }
    } failing;
    DriveCommandSet set(failing);
    EXPECT_FALSE(set.DownloadFirmware(drive, image.data(), image.size()));
    // The 16384-byte image is one chunk, so the priming copy and that chunk are recorded and the
    // activation is not.
    EXPECT_EQ(failing.requests.size(), 2u);  // priming and final chunk went out
}

TEST_F(DownloadTest, AnEmptyImageSendsNothing)
{
    EXPECT_FALSE(Download(DriveFamily::Dds4, 0));
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(DownloadTest, AnImageBeyondTheAddressRangeSendsNothing)
{
    // 0xF00001 bytes from base 0x100000 would end at 0x1000001, past the largest 24-bit offset
    // 0xFFFFFF, so the range check runs before anything is sent.
    EXPECT_FALSE(Download(DriveFamily::Dds3, 0x1000000 - 0x100000 + 1));
    EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
