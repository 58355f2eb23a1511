// Firmware downloads: WRITE BUFFER fills the buffer, a save mode activates a
// complete image for this device, the revision changes and the drive restarts.
#include "emulator_support.h"

namespace emu::test {
namespace {

class Firmware : public ClockFixture {};

// Sends the image the way the diagnostics do: 16 KB chunks with mode 04h at
// growing offsets from the base, then a zero-length mode 05h.
void downloadInChunks(Device& d, const std::vector<std::uint8_t>& image, std::uint32_t base, std::uint8_t finalMode)
{
    const std::size_t chunk = 16384;
    for (std::size_t at = 0; at < image.size(); at += chunk) {
        std::size_t n = std::min(chunk, image.size() - at);
        auto r = dataOut(d, writeBuffer(0x04, base + std::uint32_t(at), std::uint32_t(n)),
                         {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)});
        ASSERT_TRUE(r.good()) << "chunk at " << at << ": " << r.senseText();
    }
    auto commit = noData(d, writeBuffer(finalMode, base + std::uint32_t(image.size()), 0));
    ASSERT_TRUE(commit.good()) << commit.senseText();
}

TEST_F(Firmware, SavedImageChangesTheRevisionAndTheDriveRestarts)
{
    auto d = makeDevice("lto2");
    std::vector<std::string> reported;
    d->setFirmwareListener([&](const std::string& r) { reported.push_back(r); });
    downloadInChunks(*d, firmwareImage("LTO2", "1390", 5 * 16384), 0, 0x05);

    EXPECT_EQ(d->revision(), "1390");
    EXPECT_EQ(reported, std::vector<std::string>{"1390"});
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01") << "restarting";
    auto during = dataIn(*d, inquiry(64), 64);
    ASSERT_TRUE(during.good()) << "inquiry answers during the restart";
    EXPECT_EQ(std::string(during.data.begin() + 32, during.data.begin() + 36), "1390");

    clock.advance(d->personality().firmware.restartMs - 1);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    clock.advance(1);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00") << "reset reported once";
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/3A/00") << "the restart unthreaded the tape";
    EXPECT_EQ(d->medium(), MediumState::Ejected);
}

TEST_F(Firmware, RestartTimeComesFromTheDeviceSet)
{
    DeviceConfig config;
    config.restartMs = 2000;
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
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).senseText(),
              "05/24/00")
        << "below the base";
    downloadInChunks(*d, image, 0x100000, 0x05);
    EXPECT_EQ(d->revision(), "7200");
}

struct RejectedImage {
    const char* why;
    std::vector<std::uint8_t> image;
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
        for (std::size_t at = 0, i = 0; at < c.image.size(); at += 16384, ++i) {
            if (i == c.skipChunk)
                continue;
            dataOut(*d, writeBuffer(0x04, std::uint32_t(at), 16384),
                    {c.image.begin() + std::ptrdiff_t(at), c.image.begin() + std::ptrdiff_t(at + 16384)});
        }
        auto commit = noData(*d, writeBuffer(0x05, 0, 0));
        EXPECT_EQ(commit.senseText(), "05/26/00") << c.why;
        EXPECT_EQ(d->revision(), "1380") << c.why;
        EXPECT_TRUE(noData(*d, testUnitReady()).good()) << c.why << ": the old firmware keeps running";
    }
}

TEST_F(Firmware, FinalChunkCanCarryTheSaveAndTheFirstChunkMayBeSentTwice)
{
    auto d = makeDevice("travan40");
    auto image = firmwareImage("TR40", "3C00", 16384 + 100);
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).good());
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x04, 0, 16384), {image.begin(), image.begin() + 16384}).good());
    auto last = dataOut(*d, writeBuffer(0x05, 16384, 100), {image.begin() + 16384, image.end()});
    ASSERT_TRUE(last.good()) << last.senseText();
    EXPECT_EQ(d->revision(), "3C00");
}

TEST_F(Firmware, DownloadAndSaveWithOffsetsActivatesWhenTheTransfersAreOver)
{
    auto d = makeDevice("other-maker");
    auto image = firmwareImage("DLT8", "V200", 2 * 4096 + 256);
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 0, 4096), {image.begin(), image.begin() + 4096}).good());
    EXPECT_EQ(d->revision(), "V105") << "not yet: more may follow";
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 4096, 4096), {image.begin() + 4096, image.begin() + 8192}).good());
    clock.advance(3000);
    ASSERT_TRUE(dataOut(*d, writeBuffer(0x07, 8192, 256), {image.begin() + 8192, image.end()}).good());
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "02/04/01");
    EXPECT_EQ(d->revision(), "V200");
    clock.advance(d->personality().firmware.restartMs);
    EXPECT_EQ(noData(*d, testUnitReady()).senseText(), "06/29/00")
        << "the restart counts from the last transfer";
}

TEST_F(Firmware, SegmentOffsetAndAppendAddressing)
{
    Personality segmented = *findPersonality("dds4");
    segmented.firmware.addressing = Addressing::SegmentOffset;
    segmented.firmware.base = 0x20000000;
    DeviceConfig config;
    config.personality = &segmented;
    Device d(config);
    auto image = firmwareImage("DDS4", "9100", 0x2000);
    // Position 0x1000 is address 0x21000000 (segment 100h, offset 0).
    ASSERT_TRUE(dataOut(d, writeBuffer(0x04, 0x20000000, 0x1000), {image.begin(), image.begin() + 0x1000}).good());
    ASSERT_TRUE(dataOut(d, writeBuffer(0x04, 0x21000000, 0x1000), {image.begin() + 0x1000, image.end()}).good());
    ASSERT_TRUE(noData(d, writeBuffer(0x05, 0x20000000, 0)).good());
    EXPECT_EQ(d.revision(), "9100");

    Personality appending = *findPersonality("dds4");
    appending.firmware.addressing = Addressing::Append;
    config.personality = &appending;
    Device fixed(config);
    for (std::size_t at = 0; at < image.size(); at += 0x800)
        ASSERT_TRUE(dataOut(fixed, writeBuffer(0x04, 0x01000000, 0x800),
                            {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + 0x800)})
                        .good());
    ASSERT_TRUE(noData(fixed, writeBuffer(0x05, 0x01000000, 0)).good());
    EXPECT_EQ(fixed.revision(), "9100");
}

// How the update tool cuts images for other makers' devices: transfer size,
// modes, addresses, and whether a zero-length command ends the download.
struct DownloadShape {
    const char* personality;
    const char* key;
    std::size_t imageSize;
    std::size_t transferSize;
    std::uint8_t multiMode, finalMode;
    std::uint32_t initialAddress;
    bool fixedAddress;      // every transfer at the initial address
    bool zeroLengthFinal;   // all data with the multi mode, then an empty final command
};

TEST_F(Firmware, OtherMakersTakeFirmwareTheWayTheUpdateToolSendsIt)
{
    const DownloadShape shapes[] = {
        {"hp-ultrium", "HPU2", 70000, 32768, 0x04, 0x05, 0x01000000, false, true},
        {"hp-library", "HPLB", 70000, 32768, 0x04, 0x05, 0x01000000, true, false},
        {"adic-faststor", "FSTR", 63488, 63488, 0x05, 0x05, 0, false, false},
        {"exabyte-mammoth", "MAM2", 2 * 4096 + 256, 4096, 0x07, 0x07, 0, false, false},
        {"other-maker", "DLT8", 10000, 4096, 0x04, 0x05, 0, false, true},
        {"dds4", "DDS4", 655360, 4096, 0x04, 0x05, 0, false, true},
    };
    for (const auto& shape : shapes) {
        auto d = makeDevice(shape.personality);
        std::string before = d->revision();
        auto image = firmwareImage(shape.key, "N3W1", shape.imageSize);
        std::size_t at = 0;
        while (at < image.size()) {
            std::size_t n = std::min(shape.transferSize, image.size() - at);
            bool last = at + n == image.size();
            std::uint8_t mode = last && !shape.zeroLengthFinal ? shape.finalMode : shape.multiMode;
            std::uint32_t address = shape.initialAddress + (shape.fixedAddress ? 0 : std::uint32_t(at));
            auto r = dataOut(*d, writeBuffer(mode, address, std::uint32_t(n)),
                             {image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + n)});
            ASSERT_TRUE(r.good()) << shape.personality << " at " << at << ": " << r.senseText();
            at += n;
            if (!last) {
                EXPECT_EQ(d->revision(), before) << shape.personality << ": nothing runs before the end";
            }
        }
        if (shape.zeroLengthFinal) {
            ASSERT_TRUE(noData(*d, writeBuffer(shape.finalMode, shape.initialAddress, 0)).good()) << shape.personality;
        }
        noData(*d, testUnitReady());
        EXPECT_EQ(d->revision(), "N3W1") << shape.personality;
    }
}

TEST_F(Firmware, TransfersOutsideTheBufferAndUnknownModesAreRefused)
{
    auto d = makeDevice("dds4");
    std::uint32_t capacity = d->personality().firmware.capacity;
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, capacity - 8, 16), std::vector<std::uint8_t>(16)).senseText(), "05/24/00");
    EXPECT_EQ(dataOut(*d, writeBuffer(0x0E, 0, 16), std::vector<std::uint8_t>(16)).senseText(), "05/24/00");
    EXPECT_EQ(dataOut(*d, writeBuffer(0x04, 0, 16), std::vector<std::uint8_t>(8)).senseText(), "05/1A/00")
        << "fewer bytes than the CDB announces";
}

}  // namespace
}  // namespace emu::test
