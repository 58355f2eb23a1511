// The write-back into device-set files: writers that take turns, links written
// through, sets that must not be replaced, and the drive that cannot save.
#include "emulator_support.h"

#include "emulator/device_set.h"
#include "emulator/device_set_file.h"
#include "support/platform/case_scratch.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <thread>

namespace emu::test {
namespace {

namespace fs = std::filesystem;

// A set with one port and two units; the first unit's revision line ends in a trailing comment,
// which the link test expects to survive a rewrite of that value.
const char* const kTwoDriveSet =
    "[port 0]\n"
    "[unit 0:0:3:0]\npersonality = lto2\nrevision = 1380   # as shipped\n"
    "[unit 0:0:4:0]\npersonality = lto1\n";

// Streams the file's whole buffer into a string in binary mode, so comparisons see exactly the
// bytes a write-back left.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own scratch folder, emptied first so leftovers from an earlier run cannot
// show up in filesIn, holding set.devices written from kTwoDriveSet.
class WriteBack : public ClockFixture {
protected:
    WriteBack()
    {
        dir = fake::caseScratchPath("emu-writeback-");
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "set.devices";
        std::ofstream(path, std::ios::binary) << kTwoDriveSet;
    }
    ~WriteBack() override
    {
        // Write permission goes back onto the folder before removal, because the read-only-folder
        // case takes it away and entries cannot be deleted from a folder without it.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    // Entry names sorted so they compare against a fixed list whatever order the directory yields;
    // used to prove that no temporary or extra file is left behind.
    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    fs::path path;
};

// The two units of kTwoDriveSet in file order; a parsed set lists them as units[0] and units[1].
const platform::UnitAddress kLto2{0, 0, 3, 0};
const platform::UnitAddress kLto1{0, 0, 4, 0};

// Two writers that each change their own setting at the same moment, round
// after round: every change must be in the file afterwards.
TEST_F(WriteBack, ConcurrentWriteBacksKeepEveryChange)
{
    // Sixty rounds give the two threads many chances to interleave, and one lost update in any
    // round fails the test.
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        const int loadMode = round % 2;  // differs from the round before, so a lost change shows
        const std::string revision = std::to_string(2000 + round);
        // The latch releases both threads only once both have arrived, so their write-backs start
        // as close together as possible; each writes a different unit and key, so neither change
        // may overwrite the other.
        std::latch start(2);
        std::string errors[2];
        bool saved[2] = {false, false};
        std::thread first([&] {
            start.arrive_and_wait();
            saved[0] = writeSettings(path.string(), kLto2, {{"load-mode", std::to_string(loadMode)}}, &errors[0]);
        });
        std::thread second([&] {
            start.arrive_and_wait();
            saved[1] = writeSettings(path.string(), kLto1, {{"revision", revision}}, &errors[1]);
        });
        first.join();
        second.join();
        // Both error strings are printed on failure; each stays empty unless its writer failed.
        ASSERT_TRUE(saved[0] && saved[1]) << errors[0] << errors[1];
        std::string error;
        auto set = parseDeviceSet(readFile(path), path.string(), &error);
        ASSERT_TRUE(set) << error;
        // value_or(0xFF) makes a missing load-mode fail the comparison, since loadMode here is
        // only ever 0 or 1.
        ASSERT_EQ(set->units[0].config.loadMode.value_or(0xFF), loadMode) << "round " << round;
        ASSERT_EQ(set->units[1].config.revision, revision) << "round " << round;
    }
    // Checked after all rounds: even under contention the write-backs must leave no temporary
    // behind.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"set.devices"}) << "no temporary is left";
}

TEST_F(WriteBack, ALinkedSetIsWrittenThroughToItsTarget)
{
    // The real file moves into a subfolder and set.devices becomes a symbolic link to it, so the
    // write-back must follow the link and not replace it with a plain file.
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::rename(path, shared / "real.devices");
    fs::create_symlink(shared / "real.devices", path);

    std::string error;
    ASSERT_TRUE(writeRevision(path.string(), kLto2, "1390", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
    // The new revision lands in the target, and the spacing and trailing comment of the original
    // line are kept.
    EXPECT_NE(readFile(shared / "real.devices").find("revision = 1390   # as shipped"), std::string::npos);
    // Neither folder gains a temporary or a copy: the link's folder holds only the link and the
    // subfolder, and the subfolder only the target.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"set.devices", "shared"}));
    EXPECT_EQ(filesIn(shared), std::vector<std::string>{"real.devices"});
}

// What the drive does when its set cannot be saved, by the way it cannot.
struct CannotSave {
    // Label of the case; it also becomes the test name once spaces and hyphens turn into
    // underscores, and its value "full disk" switches on the file-size limit in limited().
    const char* why;
    const char* error;                            // the write-back's reason
    std::function<void(const fs::path&)> break_;  // makes the set unsavable (dir, file)
};

class UnsavableSet : public WriteBack, public ::testing::WithParamInterface<CannotSave> {
protected:
    // The set is broken before each test body, after the base constructor has written it; the
    // full-disk case breaks nothing here and is produced by limited() instead.
    void SetUp() override { GetParam().break_(path); }
    // Restores the folder's write bit before the base destructor removes the folder.
    void TearDown() override { fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add); }

    // The file as it stands (text and identity), to show it was not replaced.
    std::pair<std::string, ino_t> snapshot() const
    {
        // The inode number is compared as well as the text, so writing identical bytes to a new
        // file and renaming it over the old one would still show as a change.
        struct stat st {};
        ::stat(path.c_str(), &st);
        return {readFile(path), st.st_ino};
    }

    // Runs `step` with the file size limited, for the full-disk case.
    template <typename Step>
    auto limited(Step step)
    {
        // Every other case runs the step unchanged.
        if (std::string(GetParam().why) != "full disk")
            return step();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // SIGXFSZ is ignored so that writing past the limit makes the write fail with EFBIG, whose
        // text is File too large, instead of ending the test process.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        // Only the soft limit is lowered, to 16 bytes, far below the size of the set, so writing
        // the new file fails; the hard limit is untouched, which lets the saved limit be put back.
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        // The result is held so the limit and the signal disposition can be restored before
        // returning it, letting later steps such as snapshot run without the limit.
        auto result = step();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        return result;
    }
};

TEST_P(UnsavableSet, WriteBackFailsAndLeavesTheFile)
{
    const auto before = snapshot();
    std::string error;
    EXPECT_FALSE(limited([&] { return writeRevision(path.string(), kLto2, "1390", &error); }));
    // The error is the set's path, a colon and a space, then the case's reason, for example
    // <path>: is read-only; not replaced.
    EXPECT_EQ(error, path.string() + ": " + GetParam().error);
    EXPECT_EQ(snapshot(), before);
    // A failed save also leaves no temporary behind.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"set.devices"});
}

TEST_P(UnsavableSet, ModeSelectFailsWithAHardwareErrorAndChangesNothing)
{
    auto host = loadDeviceSet(path.string(), nullptr);
    ASSERT_TRUE(host);
    auto& unit = *host->units()[0].unit;
    const auto before = snapshot();
    // The page read with modeSense(0x21) is fetched first so the select below sends back the
    // drive's own data with one field changed.
    auto sensed = dataIn(unit, modeSense(0x21, 255), 255);
    ASSERT_TRUE(sensed.good());
    auto data = sensed.data;
    // Bytes 0 and 1 of the returned header are zeroed before the data goes back as MODE SELECT
    // data, and the low four bits of byte 2 are set to 4 while its high four bits stay; those low
    // bits are what the test checks as the drive's speed.
    data[0] = data[1] = 0;
    data[2] = std::uint8_t((data[2] & 0xF0) | 4);
    Reply reply = limited([&] { return dataOut(unit, modeSelect(std::uint8_t(data.size())), data); });
    // The select itself must fail because its change cannot be saved; every way of being unsavable
    // expects the same 04/44/00.
    EXPECT_EQ(reply.senseText(), "04/44/00");
    // Reading the page again shows the low four bits of byte 2 as before, so the failed save left
    // the running drive unchanged too.
    EXPECT_EQ(dataIn(unit, modeSense(0x21, 255), 255).data[2] & 0x0F, sensed.data[2] & 0x0F)
        << "the drive keeps the speed it had";
    EXPECT_EQ(snapshot(), before);
}

TEST_P(UnsavableSet, FirmwareActivationFailsAndTheOldFirmwareRuns)
{
    auto host = loadDeviceSet(path.string(), nullptr);
    ASSERT_TRUE(host);
    auto& unit = *host->units()[0].unit;
    const auto before = snapshot();
    // A 16 KB image tagged for LTO2 at revision 1390, while the set gives the drive 1380.
    auto image = firmwareImage("LTO2", "1390", 16384);
    // The download goes with mode 0x04 and must succeed; only the activating command, mode 0x05
    // with offset 0x4000 (16384, the end of the image) and no data, runs under the size limit.
    ASSERT_TRUE(dataOut(unit, writeBuffer(0x04, 0, 16384), image).good());
    Reply reply = limited([&] { return noData(unit, writeBuffer(0x05, 0x4000, 0)); });
    EXPECT_EQ(reply.senseText(), "04/44/00");
    auto inq = dataIn(unit, inquiry(36), 36).data;
    // Bytes 32 to 35 of the inquiry data hold the revision; 1380 means the old firmware still
    // runs.
    EXPECT_EQ(std::string(inq.begin() + 32, inq.begin() + 36), "1380");
    // A good TEST UNIT READY also shows that nothing, neither a restart nor an attention, is
    // pending from the failed activation.
    EXPECT_TRUE(noData(unit, testUnitReady()).good()) << "no restart";

    // Activated when the transfers are over: the next command learns of it.
    ASSERT_TRUE(dataOut(unit, writeBuffer(0x07, 0, 16384), image).good());
    // The mode 0x07 download itself succeeds; activation then happens with the next command, so
    // the TEST UNIT READY is what runs under the limit and what carries the failure.
    reply = limited([&] { return noData(unit, testUnitReady()); });
    EXPECT_EQ(reply.senseText(), "04/44/00");
    inq = dataIn(unit, inquiry(36), 36).data;
    EXPECT_EQ(std::string(inq.begin() + 32, inq.begin() + 36), "1380");
    // Neither failed activation touched the set file.
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UnsavableSet,
    ::testing::Values(CannotSave{"read-only file", "is read-only; not replaced",
                                 [](const fs::path& file) {
                                     // Removing every write bit makes the file read-only even for
                                     // its owner, while the folder stays writable, so only the
                                     // file's own mode stops the save.
                                     fs::permissions(
                                         file,
                                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                         fs::perm_options::remove);
                                 }},
                      CannotSave{"read-only folder", "is in a read-only folder; not replaced",
                                 [](const fs::path& file) {
                                     // Here the file stays writable but its folder loses its write
                                     // bits, so nothing new can be created in it.
                                     fs::permissions(
                                         file.parent_path(),
                                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                         fs::perm_options::remove);
                                 }},
                      CannotSave{"full disk", "cannot be saved: File too large", [](const fs::path&) {}}),
    [](const auto& param) {
        // Test names may hold only letters, digits and underscores, so read-only file becomes
        // read_only_file.
        std::string name = param.param.why;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(WriteBack, TemporariesOfAKilledWriteBackGoAtTheNextRunOrWriteBack)
{
    // A name shaped like a write-back temporary of set.devices, as a killed write-back would leave
    // it: a leading dot, .saving- and a six-character suffix.
    const fs::path stray = dir / ".set.devices.saving-Ab12Cd";
    // Same prefix, but the suffix differs in form, so cleanup must recognise the temporary's exact
    // shape and not just its prefix.
    const fs::path lookalike = dir / ".set.devices.saving-mine.txt";
    std::ofstream(stray) << "half";
    std::ofstream(lookalike) << "the operator's";
    // Loading the set is enough to remove the stray temporary.
    ASSERT_TRUE(loadDeviceSet(path.string(), nullptr));
    EXPECT_FALSE(fs::exists(stray)) << "the next run cleans it";

    // Recreated to show that a write-back cleans it too, without a load.
    std::ofstream(stray) << "half";
    std::string error;
    ASSERT_TRUE(writeRevision(path.string(), kLto2, "1390", &error)) << error;
    EXPECT_FALSE(fs::exists(stray)) << "the next write-back cleans it";
    // The lookalike survives both the load and the write-back.
    EXPECT_TRUE(fs::exists(lookalike)) << "a file that is no temporary of ours stays";
}

}  // namespace
}  // namespace emu::test
