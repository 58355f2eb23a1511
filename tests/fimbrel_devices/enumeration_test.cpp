// The walks over emulated device sets (pass-through, ASPI, simulation), the
// firmware state of each device and the record life cycle.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device_set_files.h"
#include "platform/virtual_clock.h"
#include "support/platform/fake_host.h"
#include "transport_support.h"

namespace {

// Fixture for walks over an emulated device set. It points SCSI_HOSTS at a set file in the test's
// scratch directory. Its helpers read a walk's outcome three ways: from the log, from the
// enum_state.list chain of tapedev records, and from captured standard output.
class DeviceSetTest : public TransportFixture {
protected:
    // Writes the set into the scratch file set.devices and names it in SCSI_HOSTS with the
    // emulated: prefix. The host reset is called only after the variable is in place. setenv
    // overwrites, so a second call leaves only the newer set named.
    void use_device_set(const std::string& text)
    {
        std::string p = write("set.devices", text);
        ::setenv("SCSI_HOSTS", ("emulated:" + p).c_str(), 1);
        platform::resetHostsForTesting();
    }

    // Removes SCSI_HOSTS before the base teardown so the variable does not carry over into later
    // tests in the same process.
    void TearDown() override
    {
        ::unsetenv("SCSI_HOSTS");
        TransportFixture::TearDown();
    }

    // Firmware state per address label, from the log.
    std::map<std::string, int> logged_states()
    {
        // scsienum_device: "<path>" <label> S/N "<serial>": Fwstate <n>: <name>
        const std::string head = "scsienum_device: \"";
        // Only lines of the form shown above are read; any other line is skipped. The label is the
        // word after the first quote-and-space past the head. The state is the number after the 10
        // characters of ": Fwstate ", which stoi reads up to the next colon. So a line ending in
        // Scsi:0:0/2.0 S/N "...": Fwstate 5: Current maps Scsi:0:0/2.0 to 5. A label logged twice
        // keeps its last state.
        std::map<std::string, int> states;
        for (const std::string& line : log_lines()) {
            std::size_t state_at = line.find(": Fwstate ");
            if (line.rfind(head, 0) != 0 || state_at == std::string::npos)
                continue;
            std::size_t label_at = line.find("\" ", head.size()) + 2;
            std::string label = line.substr(label_at, line.find(' ', label_at) - label_at);
            states[label] = std::stoi(line.substr(state_at + 10));
        }
        return states;
    }

    static std::vector<std::string> listed_labels()
    {
        std::vector<std::string> labels;
        // Follows the next pointers from enum_state.list, so labels come out in list order, which
        // is what the order tests compare.
        for (tapedev* dev = enum_state.list; dev; dev = dev->next)
            labels.push_back(tapedev_label(dev));
        return labels;
    }

    static tapedev* listed(const std::string& label)
    {
        // Returns the first record with that label, or nullptr when none has it, which is why
        // callers assert on the result before using it.
        for (tapedev* dev = enum_state.list; dev; dev = dev->next)
            if (label == tapedev_label(dev))
                return dev;
        return nullptr;
    }

    // Captures standard output around one scsienumerate call in the given mode, SE_SCAN by
    // default. If the call throws, the capture is ended before rethrowing. Google Test allows only
    // one stdout capture at a time, so a capture left open would break the next test that
    // captures.
    std::string scan_output(unsigned mode = SE_SCAN)
    {
        ::testing::internal::CaptureStdout();
        try {
            scsienumerate(mode);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        return ::testing::internal::GetCapturedStdout();
    }
};

// One scan listing line: label, then vendor, product, revision and type.
std::string scan_line(const std::string& label, const std::string& identity, const std::string& type)
{
    // Lays out the label left-aligned in 16 columns, two spaces, the identity as given, two spaces
    // and the type. Callers pass the identity already in its fixed vendor, product and revision
    // columns. snprintf cuts the whole line at 159 characters.
    char line[160];
    std::snprintf(line, sizeof line, "  %-16s %s  %s\n", label.c_str(), identity.c_str(), type.c_str());
    return line;
}

// Type texts the scan prints in the last column for tapes and changers.
const std::string tape = "Sequential-access device (tape)";
const std::string changer = "Medium changer";

// The full set logs 12 addresses: 10 units plus each port's adapter at its initiator id 7. The
// walk returns 9, since the two adapters (state 0) and the DAT72 drive (state 4) are dropped from
// the list. Labels follow Scsi:port:bus/target.lun, so unit 0:0:2:0 is Scsi:0:0/2.0.
TEST_F(DeviceSetTest, EveryFirmwareStateOnThePassThroughWalk)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    ASSERT_EQ(9, scsienumerate(SE_STATUS));
    const std::map<std::string, int> expected = {
        {"Scsi:0:0/1.0", 1}, {"Scsi:0:0/2.0", 5}, {"Scsi:0:0/3.0", 6}, {"Scsi:0:0/4.0", 9},
        {"Scsi:0:0/5.0", 8}, {"Scsi:0:0/6.0", 7}, {"Scsi:0:0/7.0", 0}, {"Scsi:0:0/8.0", 4},
        {"Scsi:0:0/9.0", 2}, {"Scsi:0:0/10.0", 3}, {"Scsi:1:0/0.0", 6}, {"Scsi:1:0/7.0", 0},
    };
    EXPECT_EQ(expected, logged_states());
    // Adapters (0) and ignored devices (4) stay out of the list.
    EXPECT_EQ((std::vector<std::string>{"Scsi:0:0/1.0", "Scsi:0:0/2.0", "Scsi:0:0/3.0", "Scsi:0:0/4.0",
                                        "Scsi:0:0/5.0", "Scsi:0:0/6.0", "Scsi:0:0/9.0", "Scsi:0:0/10.0",
                                        "Scsi:1:0/0.0"}),
              listed_labels());
    // Record numbers run 0, 1, 2 and so on in list order, so the dropped entries leave no gaps.
    int number = 0;
    for (tapedev* dev = enum_state.list; dev; dev = dev->next)
        EXPECT_EQ(number++, dev->number);
    // The unit faulted with busy on every inquiry is inaccessible for a failed command. The in-use
    // changer is inaccessible for being in use, and it takes its claimed name Changer0 as its
    // label.
    EXPECT_EQ(INACC_COMMAND_FAILED, listed("Scsi:0:0/9.0")->inaccessible);
    EXPECT_EQ(INACC_IN_USE, listed("Scsi:0:0/10.0")->inaccessible);
    EXPECT_EQ(std::string("Changer0"), listed("Scsi:0:0/10.0")->label);
    // new_version comes from the Lto2 section's AutoFileVersion, and the serial from the emulated
    // lto1 unit.
    EXPECT_STREQ("1390", listed("Scsi:0:0/4.0")->new_version);
    EXPECT_STREQ("HU1A2B3C4D5E", listed("Scsi:0:0/2.0")->serial);
}

// With only the IDE bus chosen, the walk reaches just the ATAPI unit on port 1, whose personality
// has no VPD pages. It is flagged TD_NO_VPD and keeps an empty serial. The log must show no
// INQUIRY CDB with the EVPD bit set (12 01).
TEST_F(DeviceSetTest, DeviceWithoutVpdPagesGetsNoVpdInquiry)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    tool_options.bus_mask = BUS_IDE;
    ASSERT_EQ(1, scsienumerate(SE_STATUS));
    ASSERT_NE(nullptr, enum_state.list);
    EXPECT_TRUE(enum_state.list->flags & TD_NO_VPD);
    EXPECT_EQ(FW_NEWER, enum_state.list->fw_state);
    EXPECT_STREQ("", enum_state.list->serial);
    for (const std::string& line : log_lines_starting({"CDB: 12 01"}))
        ADD_FAILURE() << "VPD inquiry sent: " << line;
}

// With only the SCSI bus, the ATAPI port's one device drops out, so 9 becomes 8. The skip is
// logged exactly once for that controller.
TEST_F(DeviceSetTest, WrongBusIsSkipped)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    tool_options.bus_mask = BUS_SCSI;
    EXPECT_EQ(8, scsienumerate(SE_STATUS));
    auto lines = log_lines_starting({"scsienumerate: \"\\\\.\\Scsi1:\""});
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("scsienumerate: \"\\\\.\\Scsi1:\": ATAPI/IDE : Wrong bus: Controller skipped", lines[0]);
}

// Units on targets 2 and 9 sit either side of the adapter's id 7, and the scan lists the adapter
// between them in target order. A scan only prints: it builds no records, so enum_state.list stays
// null. Scan labels use the Tape:port.bus/target.lun form, not the Scsi: form of the list.
TEST_F(DeviceSetTest, AdapterIsListedAmongItsDevicesByInitiatorId)
{
    use_device_set("[port 0]\ndriver = aic78xx\ninitiator-ids = 7\n"
                   "[unit 0:0:2:0]\npersonality = lto1\n"
                   "[unit 0:0:9:0]\npersonality = dds4\n");
    load_profile(states_profile);
    std::string expected = "1 host adapter(s)\nSCSI ports:\nPort 0 bus 0: aic78xx\n" +
                           scan_line("Tape:0.0/2.0", "BELMARK  ULTRIUM 31857    1250", tape) +
                           scan_line("HBA:0.0/7.0", "aic78xx                       ", "Host adapter") +
                           scan_line("Tape:0.0/9.0", "BELMARK  QDK53 DDS4 DAT   9028", tape);
    EXPECT_EQ(expected, scan_output());
    EXPECT_EQ(nullptr, enum_state.list);
}

// One port whose units fill targets 0 to 15 (but the adapter's 7) with LUNs
// from 0 upwards: 42 units fill the first inquiry-table buffer. The labels
// the walk gives them come back in the port driver's order, by target and LUN.
std::string crowded_port(int units, std::vector<std::string>* labels)
{
    // Addresses are made LUN by LUN, 15 targets per LUN since 7 is skipped, and the set file lists
    // them in that order; the labels are then sorted by target and LUN. For 16 units: LUN 0 on
    // targets 0 to 6 and 8 to 15, then target 0 LUN 1. So the labels begin Scsi:0:0/0.0,
    // Scsi:0:0/0.1, Scsi:0:0/1.0. A count of 0 or less gives a port with no units.
    std::string text = "[port 0]\ndriver = aic78xx\ninitiator-ids = 7\n";
    std::vector<std::pair<int, int>> addresses;
    for (int lun = 0; static_cast<int>(addresses.size()) < units; ++lun)
        for (int target = 0; target < 16 && static_cast<int>(addresses.size()) < units; ++target)
            if (target != 7)
                addresses.emplace_back(target, lun);
    for (const auto& [target, lun] : addresses)
        text += "[unit 0:0:" + std::to_string(target) + ":" + std::to_string(lun) + "]\npersonality = dds4\n";
    std::sort(addresses.begin(), addresses.end());
    for (const auto& [target, lun] : addresses)
        labels->push_back("Scsi:0:0/" + std::to_string(target) + "." + std::to_string(lun));
    return text;
}

// One case: the unit count, and the inquiry-table buffer size the log should report for it.
struct crowded_case {
    int units;
    int buffer;  // the inquiry-table buffer the walk ends with
};

class CrowdedPortTest : public DeviceSetTest, public ::testing::WithParamInterface<crowded_case> {};

// The walk must return every unit in target-then-LUN order, whatever the file order. It must also
// log one inquiry-table line with the final buffer size and the bytes used.
TEST_P(CrowdedPortTest, EveryUnitIsWalked)
{
    const int units = GetParam().units;
    std::vector<std::string> labels;
    use_device_set(crowded_port(units, &labels));
    load_profile(states_profile);
    ASSERT_EQ(units, scsienumerate(SE_LIST));
    EXPECT_EQ(listed_labels(), labels);
    auto table = log_lines_starting({"scsienumerate: IOCTL_SCSI_GET_INQUIRY_DATA: "});
    // Only one such line appears per walk, even when the walk ends on a larger buffer than the
    // first.
    ASSERT_EQ(table.size(), 1u);
    const int bytes = 16 + 48 * units;  // header, then one 8-byte aligned record per unit
    EXPECT_EQ(table[0], "scsienumerate: IOCTL_SCSI_GET_INQUIRY_DATA: bufsize " + std::to_string(GetParam().buffer) +
                            ", " + std::to_string(bytes) + " bytes");
}

// Bytes used are 16 plus 48 per unit. 42 units take 2032, inside 2048. 43 take 2080, so the walk
// needs 4096. 120 take 5776, past 4096, so 8192.
INSTANTIATE_TEST_SUITE_P(Units, CrowdedPortTest,
                         ::testing::Values(crowded_case{42, 2048}, crowded_case{43, 4096}, crowded_case{120, 8192}),
                         [](const ::testing::TestParamInfo<crowded_case>& p) {
                             // Names each case by its count, such as 42Units.
                             return std::to_string(p.param.units) + "Units";
                         });

struct order_case {
    const char* name;
    unsigned mode;
    std::vector<std::string> labels;
};

// Runs one mode over a tape at target 2, a changer at 3 and a tape at 4.
class ChangerOrderTest : public DeviceSetTest, public ::testing::WithParamInterface<order_case> {};

// SE_CHANGERS_LAST moves the changer behind the tapes, while SE_LIST keeps discovery order. Either
// way three records are built and one changer is counted. Standard output is captured and dropped
// so whatever the mode prints stays out of the test log.
TEST_P(ChangerOrderTest, KeepsOrMovesChangers)
{
    use_device_set("[port 0]\ndriver = aic78xx\n"
                   "[unit 0:0:2:0]\npersonality = lto1\n"
                   "[unit 0:0:3:0]\npersonality = ltoloader\n"
                   "[unit 0:0:4:0]\npersonality = dds4\n");
    load_profile(states_profile);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(3, scsienumerate(GetParam().mode));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetParam().labels, listed_labels());
    EXPECT_EQ(1, enum_state.changers);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChangerOrderTest,
                         ::testing::Values(order_case{"changers_last", SE_CHANGERS_LAST,
                                                      {"Scsi:0:0/2.0", "Scsi:0:0/4.0", "Scsi:0:0/3.0"}},
                                           order_case{"discovery_order", SE_LIST,
                                                      {"Scsi:0:0/2.0", "Scsi:0:0/3.0", "Scsi:0:0/4.0"}}),
                         [](const ::testing::TestParamInfo<order_case>& p) { return std::string(p.param.name); });

// A device_number of -1 sets no number filter, and a null serial_pattern sets no serial filter.
// labels holds the records that should remain.
struct filter_case {
    const char* name;
    long device_number;
    const char* serial_pattern;
    std::vector<std::string> labels;
};

class FilterTest : public DeviceSetTest, public ::testing::WithParamInterface<filter_case> {};

// The return value must equal the number of records kept.
TEST_P(FilterTest, KeepsTheChosenDevices)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    tool_options.device_number = GetParam().device_number;
    tool_options.serial_pattern = GetParam().serial_pattern;
    EXPECT_EQ(static_cast<int>(GetParam().labels.size()), scsienumerate(SE_LIST));
    EXPECT_EQ(GetParam().labels, listed_labels());
}

// In the full set's list, number 3 is Scsi:0:0/4.0 and number 1 is Scsi:0:0/2.0, the two whose
// serials match HU*. With both filters a record must pass each. Number 1 passes, while number 2
// (Scsi:0:0/3.0) fails the pattern, leaving nothing.
INSTANTIATE_TEST_SUITE_P(
    Options, FilterTest,
    ::testing::Values(filter_case{"device_number", 3, nullptr, {"Scsi:0:0/4.0"}},
                      filter_case{"serial_pattern", -1, "HU*", {"Scsi:0:0/2.0", "Scsi:0:0/4.0"}},
                      filter_case{"both", 1, "HU*", {"Scsi:0:0/2.0"}},
                      filter_case{"nothing_matches", 2, "HU*", {}}),
    [](const ::testing::TestParamInfo<filter_case>& p) { return std::string(p.param.name); });

// Under ASPI the scan names devices TapeN and ChangerN in adapter, target and LUN order, counting
// tapes and changers apart. So the LTO1 unit claimed as Tape0 in the set prints as Tape1. The
// adapter appears at its id 7 among its devices, and port 1's ATAPI unit gets the next tape
// number, Tape7.
TEST_F(DeviceSetTest, AspiWalkScansAdaptersTargetsAndLuns)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    transport_state.kind = TRANSPORT_ASPI;
    std::string expected =
        "2 host adapter(s)\nASPI adapters:\nAdapter 0: aic78xx (ASPI for WIN32)\n" +
        scan_line("Tape0", "QUANTUM  DLT8000          V105", tape) +
        scan_line("Tape1", "BELMARK  ULTRIUM 31857    1250", tape) +
        scan_line("Tape2", "BELMARK  QDK53 DDS4 DAT   9028", tape) +
        scan_line("Tape3", "ORVANDEL ULTRIUM 2-SCSI   1380", tape) +
        scan_line("Tape4", "BELMARK  HLK30000N        7.02", tape) +
        scan_line("Tape5", "BELMARK  HLK5000N         4.10", tape) +
        scan_line("ASPI for WIN32", "aic78xx                       ", "Host adapter") +
        scan_line("Tape6", "BELMARK  DAT72 QDK73      A060", tape) +
        // The DDS3 drive fails every INQUIRY: the scan finds nothing there.
        scan_line("Changer0", "BELMARK  LTO VD573        0051", changer) +
        "Adapter 1: ESDI_506 (ASPI for WIN32)\n" + scan_line("Tape7", "BELMARK  HLK5000A         5.00", tape);
    EXPECT_EQ(expected, scan_output());
}

// Under ASPI the ATAPI unit carries the ASPI, ATAPI and no-VPD flags but not TD_PASSTHROUGH, and
// its bus kind is IDE. The LTO2 drive is out of date here as on the pass-through walk, and its
// label Tape3 matches the scan's name.
TEST_F(DeviceSetTest, AspiRecordsCarryTheAdapterFlags)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    transport_state.kind = TRANSPORT_ASPI;
    ::testing::internal::CaptureStdout();
    scsienumerate(SE_STATUS);
    ::testing::internal::GetCapturedStdout();
    tapedev* atapi = listed("HA:1/0.0");
    ASSERT_NE(nullptr, atapi);
    EXPECT_EQ(TD_ASPI | TD_ATAPI | TD_NO_VPD, atapi->flags & (TD_ASPI | TD_ATAPI | TD_NO_VPD | TD_PASSTHROUGH));
    EXPECT_EQ(BUS_IDE, static_cast<unsigned>(atapi->bus_kind));
    tapedev* lto2 = listed("HA:0/4.0");
    ASSERT_NE(nullptr, lto2);
    EXPECT_EQ(FW_OUT_OF_DATE, lto2->fw_state);
    EXPECT_EQ(std::string("Tape3"), lto2->label);
}

// With simulate set, records come from the profile's devices list: each serial is its section name
// and each target is the entry's index. So devices06 (Dds3) is Scsi:0:0/6.0 labelled Tape6, and
// devices07 (Loader) is Scsi:0:0/7.0 labelled Changer0. No CDB is logged, so nothing was sent to a
// unit.
TEST_F(DeviceSetTest, SimulationBuildsDevicesFromTheProfile)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    simulate = 1;
    ASSERT_GT(scsienumerate(SE_STATUS), 0);
    std::vector<std::string> serials;
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        serials.push_back(dev->serial);
        EXPECT_EQ(dev->section, dev->section ? dev->section : nullptr);
    }
    // Dat72 has no AutoFileVersion: ignored, so not listed.
    EXPECT_EQ((std::vector<std::string>{"Lto1", "Dds4", "Lto2", "Travan20", "Travan8", "Dds3", "Loader"}), serials);
    EXPECT_EQ(std::string("Changer0"), listed("Scsi:0:0/7.0")->label);
    EXPECT_EQ(std::string("Tape6"), listed("Scsi:0:0/6.0")->label);
    EXPECT_TRUE(log_lines_starting({"CDB:"}).empty());
}

// A host whose class driver claims a unit without telling its name.
std::shared_ptr<fake::Host> unnamed_host(const std::shared_ptr<fake::Unit>& unit)
{
    // Builds a host with one port (initiator 7) and a single entry at 0:0:2:0 marked claimed, with
    // no device name filled in.
    auto host = std::make_shared<fake::Host>();
    host->addPort(0).initiatorIds = {7};
    platform::UnitEntry e;
    e.address = {0, 0, 2, 0};
    e.unit = unit;
    e.claimed = true;
    host->addEntry(e);
    return host;
}

// A claimed unit with no name gets the label DeviceNameUnknown and INACC_NAME_UNKNOWN, and the
// walk sends it no request at all. Opening it fails with the catalog message the test fetches by
// number.
TEST_F(DeviceSetTest, ClaimedDeviceWithoutNameIsInaccessible)
{
    auto unit = std::make_shared<fake::Unit>(fake::inquiry(1, "BELMARK", "ULTRIUM 31857", "1250"));
    platform::setHostsForTesting({unnamed_host(unit)});
    unit->dataIn = fake::inquiry(1, "BELMARK", "ULTRIUM 31857", "1250");
    load_profile(states_profile);
    ASSERT_EQ(1, scsienumerate(SE_LIST));
    EXPECT_EQ(std::string("DeviceNameUnknown"), enum_state.list->label);
    EXPECT_EQ(INACC_NAME_UNKNOWN, enum_state.list->inaccessible);
    EXPECT_EQ(0u, unit->requestCount());
    EXPECT_EQ(-1, tapedev_open(0, enum_state.list));
    EXPECT_STREQ(msg_get(0x8270), pending_report.text);
}

// Opening a record re-reads its inquiry once: the first open adds one request, and a second open
// while still open adds none. After close, the unit's product becomes ULTRIUM 3XXXX. The next open
// finds a mismatch at vendor-plus-product index 17: 8 vendor bytes plus index 9 of the product. It
// fails and leaves the handle invalid.
TEST_F(DeviceSetTest, OpenChecksTheIdentityOnce)
{
    auto host = std::make_shared<fake::Host>();
    host->addPort(0).initiatorIds = {7};
    auto unit = host->addUnit({0, 0, 2, 0}, fake::inquiry(1, "BELMARK", "ULTRIUM 31857", "1250"));
    unit->dataIn = fake::inquiry(1, "BELMARK", "ULTRIUM 31857", "1250");
    platform::setHostsForTesting({host});
    load_profile(states_profile);
    ASSERT_EQ(1, scsienumerate(SE_LIST));
    tapedev* dev = enum_state.list;
    std::size_t before = unit->requestCount();
    ASSERT_EQ(0, tapedev_open(0, dev));
    EXPECT_EQ(before + 1, unit->requestCount());
    // Already open: no second inquiry.
    ASSERT_EQ(0, tapedev_open(0, dev));
    EXPECT_EQ(before + 1, unit->requestCount());
    tapedev_close(dev);
    unit->dataIn = fake::inquiry(1, "BELMARK", "ULTRIUM 3XXXX", "1250");
    log_lines();
    EXPECT_EQ(-1, tapedev_open(0, dev));
    EXPECT_EQ(INVALID_HANDLE_VALUE, dev->handle);
    EXPECT_EQ((std::vector<std::string>{"tapedev_open: vendprod[17] 0x58: Expected 0x31: Re-inquire mismatch"}),
              log_lines_starting({"tapedev_open:"}));
}

// With the fault, the drive is logged Inaccessible for a failed command rather than OutOfDate. A
// later open fails with a report naming SCSI status 0x08, the BUSY status of the SCSI standard.
TEST_F(DeviceSetTest, DeviceThatStopsAnsweringInquiryIsInaccessibleNotOutOfDate)
{
    // The LTO2 drive is out of date while it answers; here it answers the
    // walk's INQUIRY and then no more.
    use_device_set("[port 0]\ndriver = aic78xx\ninitiator-ids = 7\n\n"
                   "[unit 0:0:4:0]\npersonality = lto2\nfault = inquiry busy times always\n");
    load_profile(states_profile);
    ASSERT_EQ(1, scsienumerate(SE_STATUS));
    tapedev* dev = listed("Scsi:0:0/4.0");
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(FW_INACCESSIBLE, dev->fw_state);
    EXPECT_EQ(INACC_COMMAND_FAILED, dev->inaccessible);
    // Its reason comes with every attempt to use it.
    EXPECT_EQ(-1, tapedev_open(0, dev));
    EXPECT_NE(std::string::npos, std::string(pending_report.text).find("SCSI status 0x08")) << pending_report.text;
}

// An empty set has no ports, so the walk returns -1 and sets the report text.
TEST_F(DeviceSetTest, NoAdapterIsAnError)
{
    use_device_set("");
    load_profile(states_profile);
    EXPECT_EQ(-1, scsienumerate(SE_STATUS));
    EXPECT_STREQ("No host adapters found", pending_report.text);
}

// Bytes 32 to 35 of standard INQUIRY data hold the product revision, and patching them to 1390
// must reach the registry. The Identifier is vendor, product and revision run together, 8 + 16 + 4
// = 28 characters. InquiryData holds 36 bytes, under the unit's DEVICEMAP key for port 0, bus 0,
// target 4, LUN 0.
TEST_F(DeviceSetTest, UpdateRegistryWritesTheNewIdentity)
{
    use_device_set(states_device_set);
    load_profile(states_profile);
    ASSERT_EQ(9, scsienumerate(SE_LIST));
    tapedev* dev = listed("Scsi:0:0/4.0");
    ASSERT_NE(nullptr, dev);
    std::memcpy(dev->inquiry + 32, "1390", 4);
    ASSERT_EQ(0, scsienum_update_registry(dev));
    HKEY unit = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id 4\\Logical Unit Id 0", 0,
                            KEY_READ, &unit));
    char identifier[64] = {};
    DWORD type = 0, size = sizeof identifier;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(unit, "Identifier", nullptr, &type,
                                              reinterpret_cast<BYTE*>(identifier), &size));
    EXPECT_STREQ("ORVANDELULTRIUM 2-SCSI  1390", identifier);
    BYTE inquiry[256] = {};
    size = sizeof inquiry;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(unit, "InquiryData", nullptr, &type, inquiry, &size));
    EXPECT_EQ(36u, size);
    EXPECT_EQ(0, std::memcmp(inquiry + 32, "1390", 4));
    RegCloseKey(unit);
}

// With the virtual clock in scope, sleptMs tells how long delay_with_progress asked to sleep. 25
// seconds is 25000 ms when not simulating and nothing when simulating, and each run prints a
// single dot.
TEST_F(DeviceSetTest, DelayShowsOneProgressStep)
{
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    struct delay_case {
        int simulated;
        std::uint64_t slept_ms;
    };
    for (delay_case c : {delay_case{0, 25000}, delay_case{1, 0}}) {
        simulate = c.simulated;
        std::uint64_t before = clock.sleptMs();
        ::testing::internal::CaptureStdout();
        delay_with_progress(25);
        EXPECT_EQ(".", ::testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.slept_ms, clock.sleptMs() - before) << c.simulated;
    }
}

// ---- autoupdate_compare ----------------------------------------------------

struct compare_case {
    const char* name;
    const char* current;
    const char* auto_version;
    const char* control;
    const char* new_version;
    int result;
};

class CompareTest : public TransportFixture, public ::testing::WithParamInterface<compare_case> {};

// Fills a fresh record with the case's device revision, AutoFileVersion and compare control. It
// then checks the result, the derived new version and the single log line that records all of
// them.
TEST_P(CompareTest, ComparesTheChosenPositions)
{
    const compare_case& c = GetParam();
    tapedev dev;
    tapedev_init(&dev);
    std::snprintf(dev.current_revision, sizeof dev.current_revision, "%s", c.current);
    std::snprintf(dev.auto_file_version, sizeof dev.auto_file_version, "%s", c.auto_version);
    std::snprintf(dev.compare_control, sizeof dev.compare_control, "%s", c.control);
    EXPECT_EQ(c.result, autoupdate_compare(&dev));
    EXPECT_STREQ(c.new_version, dev.new_version);
    char line[160];
    std::snprintf(line, sizeof line, "autoupdate_compare: curver=%s newver=%s autover=%s cmpcontrol=%s cmpstat=%d",
                  c.current, c.new_version, c.auto_version, c.control, c.result);
    EXPECT_EQ(std::vector<std::string>{line}, log_lines_starting({"autoupdate_compare:"}));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CompareTest,
    ::testing::Values(compare_case{"question_marks_keep_the_device_digits", "1250", "??3?", "2", "1230", 1},
                      compare_case{"first_difference_decides", "1250", "??3?", "", "1230", 1},
                      compare_case{"case_is_ignored", "a200", "A200", "", "A200", 0},
                      compare_case{"control_order_first", "1002", "2001", "31", "2001", 1},
                      compare_case{"older_without_control", "1002", "2001", "", "2001", -1},
                      compare_case{"short_version_keeps_the_rest", "1250", "13", "", "1350", -1},
                      compare_case{"other_control_characters_ignored", "1250", "1260", "x9", "1260", -1},
                      compare_case{"unlisted_positions_not_compared", "1250", "2259", "12", "2259", 0}),
    [](const ::testing::TestParamInfo<compare_case>& p) { return std::string(p.param.name); });

// ---- VPD fields -------------------------------------------------------------

TEST(VpdFields, SerialAndOemCode)
{
    // Each page is a 4-byte header with the length in byte 3, then the serial. The first case
    // drops a leading blank, shows the 0x01 byte as a blank and trims trailing blanks. The second
    // is cut to 16 characters, and a zero length gives an empty serial.
    struct serial_case {
        std::vector<std::uint8_t> page;
        const char* serial;
    };
    const serial_case serials[] = {
        {{1, 0x80, 0, 8, ' ', 'A', 'B', 0x01, 'C', 'D', ' ', ' '}, "AB CD"},
        {{1, 0x80, 0, 20, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
         "1234567890ABCDEF"},
        {{1, 0x80, 0, 0}, ""},
    };
    std::vector<serial_case> cases(std::begin(serials), std::end(serials));
    // Right-aligned, as tgt sends it: the blanks go before the 16 characters are counted.
    std::vector<std::uint8_t> right_aligned{1, 0x80, 0, 36};
    for (char ch : std::string(30, ' ') + "beaf11")
        right_aligned.push_back(static_cast<std::uint8_t>(ch));
    cases.push_back({right_aligned, "beaf11"});
    // Length 24 covers 4 blanks and 20 characters; after the blanks go, the first 16 remain.
    std::vector<std::uint8_t> long_right_aligned{1, 0x80, 0, 24};
    for (char ch : std::string(4, ' ') + "1234567890ABCDEFGHIJ")
        long_right_aligned.push_back(static_cast<std::uint8_t>(ch));
    cases.push_back({long_right_aligned, "1234567890ABCDEF"});
    for (const serial_case& c : cases) {
        // 25 bytes of room, more than a 16-character serial and its terminator.
        char out[25];
        EXPECT_STREQ(c.serial, vpd_serial(c.page.data(), static_cast<int>(c.page.size()), out, sizeof out));
    }
    struct oem_case {
        int page_length;
        int at;
        const char* text;
        const char* code;
    };
    // Each page is page_length + 4 zero bytes, with the length in byte 3 and the text copied at
    // offset at. The code is cut to fit the 4-byte out, so A1B2 gives A1B. The hyphen ends Q-7 at
    // Q, and empty text gives an empty code.
    const oem_case oems[] = {{18, 18, "79", "79"}, {60, 20, "A1B2", "A1B"}, {100, 36, "Q-7", "Q"}, {60, 20, "", ""}};
    for (const oem_case& c : oems) {
        std::vector<std::uint8_t> page(static_cast<std::size_t>(c.page_length + 4), 0);
        page[3] = static_cast<std::uint8_t>(c.page_length);
        std::memcpy(page.data() + c.at, c.text, std::strlen(c.text));
        char out[4];
        EXPECT_STREQ(c.code, vpd_oem_code(page.data(), static_cast<int>(page.size()), out, sizeof out)) << c.at;
    }
}

}  // namespace
