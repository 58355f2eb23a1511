// The linux host over a sysfs tree in the test data, with SG_IO scripted.
#include "platform/linux_host.h"
#include "platform/win32.h"
#include "linux_sysfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

using platform::DataDirection;

// Device nodes whose open and SG_IO answers the test sets.
class ScriptedNodes final : public platform::DeviceNodes {
public:
    // Maps a path to the errno its open fails with; open returns that errno negated, and any other
    // path opens as descriptor 3.
    std::map<std::string, int> openErrors;  // path -> errno
    // Every opened path in call order, so a test can see which node a command chose.
    std::vector<std::string> opened;
    // By default SG_IO succeeds and leaves the header as the host filled it in.
    std::function<int(sg_io_hdr_t*)> answer = [](sg_io_hdr_t*) { return 0; };
    int open(const std::string& path, bool) override
    {
        opened.push_back(path);
        auto e = openErrors.find(path);
        return e != openErrors.end() ? -e->second : 3;
    }
    void close(int) override {}
    int sgIo(int, sg_io_hdr_t* h) override { return answer(h); }
    // Every node reports group "tape", which the permission message quotes.
    std::string groupOf(const std::string&) override { return "tape"; }
};

// Builds the linux host over the FIXTURE_SYSFS tree, with /dev as device root and the scripted
// nodes; report lines are collected in reports.
struct Fixture {
    std::shared_ptr<ScriptedNodes> nodes = std::make_shared<ScriptedNodes>();
    std::vector<std::string> reports;
    std::unique_ptr<platform::Host> host;
    Fixture()
    {
        platform::LinuxHostSetup setup;
        setup.sysfsRoot = FIXTURE_SYSFS;
        setup.devRoot = "/dev";
        setup.nodes = nodes;
        // The lambda keeps this, so a Fixture must stay where it was built.
        setup.report = [this](const std::string& line) { reports.push_back(line); };
        host = platform::makeLinuxHost(setup);
    }
    // Points into a static vector that is refilled from host->units() on each call, so the result
    // holds only until the next call of unit on any Fixture; nullptr when no unit has that port
    // and target.
    const platform::UnitEntry* unit(int port, int target) const
    {
        static std::vector<platform::UnitEntry> units;
        units = host->units();
        for (const auto& u : units)
            if (u.address.port == port && u.address.target == target)
                return &u;
        return nullptr;
    }
};

TEST(LinuxHostDiscovery, PortsUnitsClaimsAndNodesComeFromSysfs)
{
    Fixture f;
    auto ports = f.host->ports();
    ASSERT_EQ(ports.size(), 2u);  // host0 and host2 become ports 0 and 1
    EXPECT_EQ(ports[0].driver, "mptspi");
    EXPECT_EQ(ports[0].initiatorIds, std::vector<int>{7});
    EXPECT_EQ(ports[1].driver, "usb-storage");
    EXPECT_EQ(ports[1].busType, 7);

    ASSERT_EQ(f.host->units().size(), 3u);  // the disk without any node is left out
    struct Expected {
        int port, target;
        const char* name;
        const char* vendorProduct;
        const char* node;
        std::vector<std::string> userNodes;  // what a user may name it by, as list shows them
        const char* address;                 // H:C:T:L as lsscsi prints it
    };
    // Port 0's tape has an sg node, which is the one opened; the changer opens its sch node; port
    // 1's tape has only st nodes and opens the non-rewinding nst1.
    for (const Expected& e :
         {Expected{0, 3, "Tape0", "ORVANDELULTRIUM 2-SCSI  ", "/dev/sg1", {"/dev/nst0", "/dev/st0", "/dev/sg1"}, "0:0:3:0"},
          Expected{0, 4, "Changer0", "BELMARK LTO VD573       ", "/dev/sch0", {"/dev/sch0"}, "0:0:4:0"},
          Expected{1, 0, "Tape1", "BELMARK QDK53 DDS4 DAT  ", "/dev/nst1", {"/dev/nst1", "/dev/st1"}, "2:0:0:0"}}) {
        const platform::UnitEntry* u = f.unit(e.port, e.target);
        ASSERT_NE(u, nullptr) << e.name;
        EXPECT_TRUE(u->claimed);
        EXPECT_EQ(u->deviceName, e.name);
        EXPECT_EQ(u->linuxNodes, e.userNodes);
        EXPECT_EQ(u->linuxAddress, e.address);
        auto inquiry = u->unit->bootInquiry();
        ASSERT_GE(inquiry.size(), 36u);
        // Inquiry bytes 8 to 31 are the 8-byte vendor field and the 16-byte product field.
        EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 32), e.vendorProduct);
        EXPECT_EQ(u->hasScsiAddress, e.port == 0);
        // The first command opens the unit's node: sg when it has one, never a rewinding st.
        f.nodes->opened.clear();
        platform::ScsiRequest r;
        std::uint8_t tur[6] = {};
        // An all-zero 6-byte CDB has opcode 0, which SCSI uses for TEST UNIT READY.
        r.cdb = tur;
        u->unit->execute(r);
        ASSERT_EQ(f.nodes->opened.size(), 1u);
        EXPECT_EQ(f.nodes->opened[0], e.node);
    }
}

TEST(LinuxHostAccess, OpenErrorsBecomeWindowsErrorsAndPermissionIsSaidOnce)
{
    struct Case {
        int error;
        bool exclusive;
        std::uint32_t expected;
    };
    // EBUSY becomes ERROR_BUSY for a shared open and ERROR_SHARING_VIOLATION for an exclusive one,
    // and ENXIO becomes ERROR_SEM_TIMEOUT.
    for (const Case& c : {Case{EACCES, false, ERROR_ACCESS_DENIED}, Case{EBUSY, false, ERROR_BUSY},
                          Case{EBUSY, true, ERROR_SHARING_VIOLATION}, Case{ENXIO, false, ERROR_SEM_TIMEOUT}}) {
        // A new Fixture for each case, so the reports and open results start fresh.
        Fixture f;
        f.nodes->openErrors["/dev/sg1"] = c.error;
        const platform::UnitEntry* tape = f.unit(0, 3);
        EXPECT_EQ(tape->unit->openClassDevice(c.exclusive), c.expected) << std::strerror(c.error);
        platform::ScsiRequest r;
        std::uint8_t tur[6] = {};
        r.cdb = tur;
        // The open fails again here, so the command ends as a transport error; with EACCES this is
        // the second failed open, yet there is one report line.
        platform::ScsiResult result = tape->unit->execute(r);
        EXPECT_TRUE(result.transportError);
        if (c.error == EACCES) {
            EXPECT_EQ(result.osError, ERROR_ACCESS_DENIED);
            ASSERT_EQ(f.reports.size(), 1u);  // one line, however often it is tried
            EXPECT_NE(f.reports[0].find("/dev/sg1"), std::string::npos);
            EXPECT_NE(f.reports[0].find("group \"tape\", or root"), std::string::npos) << f.reports[0];
        } else {
            EXPECT_TRUE(f.reports.empty());
        }
    }
}

// The first six fields are what SG_IO returned; transportError, adapterStatus and residual are
// what resultOfSgIo must give.
struct SgCase {
    const char* what;
    std::uint16_t hostStatus, driverStatus;
    std::uint8_t status;
    int resid;
    unsigned senseLength;
    bool transportError;
    std::uint8_t adapterStatus;
    std::uint32_t residual;
};

class SgIoResults : public ::testing::TestWithParam<SgCase> {};

TEST_P(SgIoResults, MapToWhatTheProgramsSee)
{
    const SgCase& c = GetParam();
    // Fixed-format sense with byte 2 set to 0xA0, used only when the case says sense was written.
    std::uint8_t sense[64] = {0x70, 0, 0xA0, 0, 0, 0x0C, 0x18, 10, 0, 0, 0, 0, 0x00, 0x01};
    std::uint8_t data[4096];
    sg_io_hdr_t h{};
    // The 4096-byte transfer length bounds the residual.
    h.dxfer_len = sizeof data;
    h.dxferp = data;
    h.sbp = sense;
    h.mx_sb_len = sizeof sense;
    h.host_status = c.hostStatus;
    h.driver_status = c.driverStatus;
    h.status = c.status;
    h.resid = c.resid;
    h.sb_len_wr = std::uint8_t(c.senseLength);
    platform::ScsiResult r = platform::resultOfSgIo(h);
    EXPECT_EQ(r.transportError, c.transportError);
    EXPECT_EQ(r.hostStatus, c.adapterStatus);
    // After a transport error, status, residual and sense are not checked.
    if (c.transportError)
        return;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.residual, c.residual);
    ASSERT_EQ(r.sense.size(), c.senseLength);
    if (c.senseLength) {
        EXPECT_EQ(r.sense[2], 0xA0);  // filemark and ILI bits kept as sent
    }
}

// A resid of 3096 out of 4096 gives residual 3096, 9999 is capped at the 4096 length, and a
// negative resid gives residual 0 with adapter status 0x12. The host statuses listed and driver
// statuses 0x06 and 0x04 become transport errors with the adapter status shown, while driver
// status 0x08 with a check condition does not.
INSTANTIATE_TEST_SUITE_P(
    Table, SgIoResults,
    ::testing::Values(SgCase{"good", 0, 0, 0, 0, 0, false, 0x00, 0},
                      SgCase{"short read", 0, 0, 0, 3096, 0, false, 0x00, 3096},
                      SgCase{"check condition with sense", 0, 0x08, 2, 3096, 18, false, 0x00, 3096},
                      SgCase{"busy", 0, 0, 8, 0, 0, false, 0x00, 0},
                      SgCase{"overrun", 0, 0, 0, -512, 0, false, 0x12, 0},
                      SgCase{"residual above the length", 0, 0, 0, 9999, 0, false, 0x00, 4096},
                      SgCase{"no connect", 0x01, 0, 0, 0, 0, true, 0x11, 0},
                      SgCase{"bad target", 0x04, 0, 0, 0, 0, true, 0x11, 0},
                      SgCase{"bus busy", 0x02, 0, 0, 0, 0, true, 0x13, 0},
                      SgCase{"request time-out", 0x03, 0, 0, 0, 0, true, 0x09, 0},
                      SgCase{"aborted", 0x05, 0, 0, 0, 0, true, 0x0B, 0},
                      SgCase{"parity", 0x06, 0, 0, 0, 0, true, 0x0F, 0},
                      SgCase{"reset", 0x08, 0, 0, 0, 0, true, 0x0E, 0},
                      SgCase{"transport failfast", 0x0F, 0, 0, 0, 0, true, 0x11, 0},
                      SgCase{"driver time-out", 0, 0x06, 0, 0, 0, true, 0x09, 0},
                      SgCase{"driver error", 0, 0x04, 0, 0, 0, true, 0x14, 0}));

TEST(LinuxHostCommands, SgIoIsBuiltFromTheRequestAndIoctlErrorsAreMapped)
{
    Fixture f;
    const platform::UnitEntry* tape = f.unit(0, 3);
    sg_io_hdr_t seen{};
    f.nodes->answer = [&](sg_io_hdr_t* h) {
        seen = *h;
        h->resid = 24;
        return 0;
    };
    std::uint8_t cdb[6] = {0x08, 0x00, 0x00, 0x01, 0x00, 0x00};
    std::uint8_t buffer[256];
    platform::ScsiRequest r;
    r.cdb = cdb;
    r.direction = DataDirection::In;
    r.data = buffer;
    r.timeoutSeconds = 45;
    platform::ScsiResult result = tape->unit->execute(r);
    EXPECT_EQ(seen.dxfer_direction, SG_DXFER_FROM_DEV);
    // The length comes from the 256-byte buffer given as data.
    EXPECT_EQ(seen.dxfer_len, 256u);
    EXPECT_EQ(seen.cmd_len, 6);
    // 45 seconds become 45000 ms.
    EXPECT_EQ(seen.timeout, 45000u);
    EXPECT_EQ(result.residual, 24u);

    // A failed SG_IO comes back as a negated errno, and each one maps to a Windows error.
    for (auto [error, expected] : {std::pair{EACCES, ERROR_ACCESS_DENIED}, std::pair{EIO, ERROR_IO_DEVICE},
                                   std::pair{EINVAL, ERROR_INVALID_PARAMETER}}) {
        f.nodes->answer = [error = error](sg_io_hdr_t*) { return -error; };
        result = tape->unit->execute(r);
        EXPECT_TRUE(result.transportError);
        EXPECT_EQ(result.osError, std::uint32_t(expected));
    }
    f.nodes->answer = [](sg_io_hdr_t*) { return -ENODEV; };
    result = tape->unit->execute(r);
    EXPECT_EQ(result.hostStatus, 0x11);  // the unit has gone: selection time-out
}

}  // namespace

namespace {

// A device whose "inquiry" cannot be read (here a directory in its place, as
// a fuzzed tree had it; on a machine, an attribute read that fails) is
// described from its other attributes instead of ending the walk.
TEST(LinuxSysfs, AnUnreadableInquiryFallsBackToTheDeviceAttributes)
{
    namespace fs = std::filesystem;
    // The pid in the name keeps concurrent runs from sharing one tree.
    const fs::path root = fs::temp_directory_path() / ("sysfs-unreadable-" + std::to_string(::getpid()));
    const fs::path device = root / "bus/scsi/devices/0:0:3:0";
    // inquiry is made a directory, so reading it as a file fails.
    fs::create_directories(device / "inquiry");
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"type", "1\n"}, {"vendor", "ORVANDEL\n"},
                                     {"model", "ULTRIUM 2-SCSI\n"}, {"rev", "1390\n"}})
        std::ofstream(device / name) << text;

    const auto devices = platform::sysfs::scsiDevices(root.string());
    // The tree is removed before any assertion can end the test.
    fs::remove_all(root);

    ASSERT_EQ(devices.size(), 1u);
    const auto& inquiry = devices[0].inquiry;
    // The inquiry built from the attributes is 36 bytes: the type in byte 0, the vendor padded to
    // 8 bytes, the model padded to 16, and the revision in bytes 32 to 35, with the newlines
    // dropped.
    ASSERT_EQ(inquiry.size(), 36u);
    EXPECT_EQ(inquiry[0], 0x01);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 36), "ORVANDELULTRIUM 2-SCSI  1390");
}

}  // namespace
