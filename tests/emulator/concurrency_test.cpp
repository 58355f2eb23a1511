// One emulated device set used by several threads at once, as the programs
// do (the engine's worker, the ASPI manager's thread, a second program): every
// answer must be the one the unit would give to a lone caller.
#include "emulator_support.h"

#include "emulator/device_set.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace emu::test {
namespace {

// The set every test here loads: six units on port 0, two of them sharing target 6 as LUN 1 and
// LUN 0, and one unit on a port whose bus type is atapi.
const char* const kSet = R"([port 0]
driver = aic78xx
initiator-ids = 7

[unit 0:0:2:0]
personality = lto2
claimed = Tape0

[unit 0:0:3:0]
personality = lto2

[unit 0:0:4:0]
personality = lto1

[unit 0:0:5:0]
personality = dds4

[unit 0:0:6:1]
personality = ltoloader

[unit 0:0:6:0]
personality = lto2

[port 1]
driver = atapi
bus-type = atapi
initiator-ids = 7

[unit 1:0:0:0]
personality = travan40
)";

class SharedDeviceSet : public ClockFixture {
protected:
    SharedDeviceSet()
    {
        // The folder is named after the process id and the test, so different tests and concurrent
        // runs do not share a set file or its locks.
        dir = std::filesystem::temp_directory_path() /
              ("emu-shared-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "set.devices").string();
        // Binary mode keeps the file's bytes exactly as written, with no line-break translation.
        std::ofstream(path, std::ios::binary) << kSet;
        std::string error;
        host = loadDeviceSet(path, &error);
        // Only EXPECT here; each test begins with ASSERT_TRUE(host), and units stays empty when
        // loading failed.
        EXPECT_TRUE(host) << error;
        if (host)
            units = host->units();
    }
    // Removes the set file and anything written beside it, lock files included.
    ~SharedDeviceSet() override { std::filesystem::remove_all(dir); }

    // Finds a unit by port, target and LUN in the loaded list; a miss is recorded as a failure and
    // the first unit is returned so the test can go on.
    platform::Unit& unitAt(int port, int target, int lun = 0)
    {
        for (const auto& u : units)
            if (u.address.port == port && u.address.target == target && u.address.lun == lun)
                return *u.unit;
        ADD_FAILURE() << "no unit " << port << ":" << target << ":" << lun;
        return *units.front().unit;
    }

    // Runs body(i) on count threads started together.
    static void onThreads(int count, const std::function<void(int)>& body)
    {
        // Every thread is joined before returning, so whatever the body captures by reference
        // stays valid while it runs.
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back(body, i);
        for (auto& t : threads)
            t.join();
    }

    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<platform::Host> host;
    std::vector<platform::UnitEntry> units;
};

// A record that names its writer and its place in that writer's sequence in
// every byte pair, so a record made of two writers' data is seen at once.
std::vector<std::uint8_t> taggedRecord(int writer, int sequence, std::size_t size)
{
    // Example: writer 2, sequence 5, size 4 gives 2 5 2 5; for an odd size the last byte stays
    // zero. Sequences wrap at 256, which the counts used here stay below.
    std::vector<std::uint8_t> record(size);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        record[i] = std::uint8_t(writer);
        record[i + 1] = std::uint8_t(sequence);
    }
    return record;
}

std::uint32_t positionOf(platform::Unit& unit)
{
    // Bytes 4 to 7 of the read-position answer are taken as one big-endian number, the drive's
    // position in records; an answer shorter than 8 bytes gives 0.
    auto r = dataIn(unit, readPosition(), 20);
    EXPECT_TRUE(r.good()) << r.senseText();
    return r.data.size() < 8 ? 0 : (r.data[4] << 24) | (r.data[5] << 16) | (r.data[6] << 8) | r.data[7];
}

TEST_F(SharedDeviceSet, WritersSharingOneDriveKeepEveryRecordWholeAndInOrder)
{
    ASSERT_TRUE(host);
    platform::Unit& drive = unitAt(0, 2);
    constexpr int kWriters = 4;
    constexpr int kRecords = 60;
    constexpr std::size_t kSize = 1024;
    std::atomic<int> failed{0};
    // Four threads write 60 tagged 1024-byte records each to one drive with nothing ordering them,
    // so the drive itself must keep each record whole.
    onThreads(kWriters, [&](int writer) {
        for (int n = 0; n < kRecords; ++n)
            if (!dataOut(drive, transfer(0x0A, false, kSize), taggedRecord(writer, n, kSize)).good())
                ++failed;
    });
    ASSERT_EQ(failed.load(), 0);
    // 4 writers times 60 records leaves the drive 240 records in.
    EXPECT_EQ(positionOf(drive), std::uint32_t(kWriters * kRecords));

    ASSERT_TRUE(noData(drive, rewind()).good());
    std::vector<int> next(kWriters, 0);
    // In tape order, the first byte names the writer and next[writer] is the sequence that
    // writer's next record must carry, so a record mixing two writers, or one writer's records out
    // of order, fails the comparison.
    for (int n = 0; n < kWriters * kRecords; ++n) {
        auto record = dataIn(drive, transfer(0x08, false, kSize), kSize);
        ASSERT_TRUE(record.good()) << "record " << n << ": " << record.senseText();
        ASSERT_EQ(record.data.size(), kSize) << "record " << n;
        const int writer = record.data[0];
        // Checked before next[writer] is used, so a stray tag cannot index past the vector.
        ASSERT_LT(writer, kWriters) << "record " << n;
        EXPECT_EQ(record.data, taggedRecord(writer, next[writer], kSize))
            << "record " << n << " is not writer " << writer << "'s record " << next[writer];
        ++next[writer];
    }
    // Each count ends at 60 only if all 240 records came back exactly once.
    EXPECT_EQ(next, std::vector<int>(kWriters, kRecords)) << "every record was read back once";
}

// Answers that no other command of the run changes.
struct SteadyQuestion {
    const char* what;
    std::vector<std::uint8_t> cdb;
    // The allocation length handed to dataIn, matching the one inside the cdb.
    std::size_t length;
};

// The report luns cdb is spelled out byte by byte, with 64 as its allocation length.
const SteadyQuestion kSteadyQuestions[] = {
    {"inquiry", inquiry(96), 96},
    {"serial number page", inquiryPage(0x80, 64), 64},
    {"report luns", {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0}, 64},
    {"mode sense 21h", modeSense(0x21, 255), 255},
    {"mode sense all", modeSense(0x3F, 255), 255},
};

TEST_F(SharedDeviceSet, ObserversGetTheLoneCallersAnswersWhileADriveIsBusy)
{
    ASSERT_TRUE(host);
    // What each unit says to a lone caller; errors included, they must repeat too.
    std::map<std::pair<platform::Unit*, const char*>, Reply> alone;
    for (const auto& u : units) {
        // Sent first so a pending unit attention is used up and the recorded answers are ones a
        // later caller gets again.
        static_cast<void>(noData(*u.unit, testUnitReady()));  // takes any attention the unit holds
        for (const auto& q : kSteadyQuestions)
            alone[{u.unit.get(), q.what}] = dataIn(*u.unit, q.cdb, q.length);
    }

    // Target 6 LUN 0, the drive that shares its target with the loader at LUN 1.
    platform::Unit& busy = unitAt(0, 6);
    constexpr int kObservers = 4;
    constexpr int kRounds = 25;
    std::atomic<int> mismatches{0};
    // Thread index kObservers is the one writer: 100 records of 4096 bytes to the busy drive, each
    // followed by a log sense, while the other four threads ask every steady question of every
    // unit 25 times.
    onThreads(kObservers + 1, [&](int i) {
        if (i == kObservers) {
            for (int n = 0; n < kRounds * 4; ++n) {
                static_cast<void>(dataOut(busy, transfer(0x0A, false, 4096), taggedRecord(1, n, 4096)));
                static_cast<void>(dataIn(busy, logSense(0x02, 512), 512));
            }
            return;
        }
        for (int round = 0; round < kRounds; ++round)
            for (const auto& u : units)
                for (const auto& q : kSteadyQuestions) {
                    const Reply& expected = alone.at({u.unit.get(), q.what});
                    Reply got = dataIn(*u.unit, q.cdb, q.length);
                    // Data, status and sense must all equal the lone caller's answer, so an error
                    // answer must repeat exactly as well.
                    if (got.data != expected.data || got.result.status != expected.result.status ||
                        got.result.sense != expected.result.sense) {
                        ADD_FAILURE() << q.what << " of unit " << u.address.port << ":" << u.address.target << ":"
                                      << u.address.lun << " differs under load";
                        ++mismatches;
                    }
                }
    });
    EXPECT_EQ(mismatches.load(), 0);
    // 25 × 4 = 100 records, none lost among the observers' commands.
    EXPECT_EQ(positionOf(busy), std::uint32_t(kRounds * 4));
}

// MODE SELECT of page 21h: header speed and the compression-control default,
// both saved in the device-set file.
Reply selectSpeed(platform::Unit& unit, std::uint8_t speed, std::uint8_t compressionControl)
{
    // A failed MODE SENSE becomes the reply itself, so the caller counts it as refused and no
    // select is sent.
    auto sensed = dataIn(unit, modeSense(0x21, 255), 255);
    if (!sensed.good())
        return sensed;
    auto data = sensed.data;
    data[0] = data[1] = 0;
    // The low four bits of byte 2 carry the speed, the high four are kept; byte 4 + 7 carries the
    // compression-control default.
    data[2] = std::uint8_t((data[2] & 0xF0) | speed);
    data[4 + 7] = compressionControl;
    return dataOut(unit, modeSelect(std::uint8_t(data.size())), data);
}

TEST_F(SharedDeviceSet, SettingsSavedByManyUnitsAtOnceAllReachTheFile)
{
    ASSERT_TRUE(host);
    // The drives that save page 21h, each ending on its own speed.
    struct Saver {
        int target;
        std::uint8_t finalSpeed;
        std::uint8_t finalControl;
    };
    // Target, final speed, final control; targets 2, 3 and 6 are lto2 units and target 4 is lto1.
    const std::vector<Saver> savers = {{2, 2, 3}, {3, 3, 2}, {4, 4, 1}, {6, 5, 0}};
    constexpr int kChanges = 15;
    std::atomic<int> refused{0};
    onThreads(int(savers.size()), [&](int i) {
        platform::Unit& unit = unitAt(0, savers[i].target);
        for (int n = 0; n < kChanges; ++n) {
            const bool last = n == kChanges - 1;
            // Until the last change, speed alternates 7 on even n and 6 on odd n and control runs
            // 0 to 3, so all four threads keep rewriting the one file; only change 14 sets the
            // values the file must end with.
            const std::uint8_t speed = last ? savers[i].finalSpeed : std::uint8_t(n % 2 ? 6 : 7);
            const std::uint8_t control = last ? savers[i].finalControl : std::uint8_t(n % 4);
            if (!selectSpeed(unit, speed, control).good())
                ++refused;
        }
    });
    ASSERT_EQ(refused.load(), 0);

    std::string error;
    // A fresh load reads only what the file holds, so each unit's last settings must have reached
    // it although four units saved at the same time.
    auto again = loadDeviceSet(path, &error);
    ASSERT_TRUE(again) << error;
    for (std::size_t i = 0; i < savers.size(); ++i) {
        platform::Unit* unit = nullptr;
        for (const auto& u : again->units())
            if (u.address.port == 0 && u.address.target == savers[i].target && u.address.lun == 0)
                unit = u.unit.get();
        ASSERT_NE(unit, nullptr);
        auto page = dataIn(*unit, modeSense(0x21, 255), 255);
        ASSERT_TRUE(page.good()) << page.senseText();
        EXPECT_EQ(page.data[2] & 0x0F, savers[i].finalSpeed) << "speed of target " << savers[i].target;
        EXPECT_EQ(page.data[4 + 7], savers[i].finalControl) << "compression-control of target " << savers[i].target;
    }
    // Lock files aside, only set.devices is left.
    EXPECT_EQ(filesOtherThanLocks(dir), 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace emu::test
