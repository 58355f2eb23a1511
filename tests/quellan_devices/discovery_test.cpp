// Both discovery walks over emulated device sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/AspiDeviceList.h"
#include "discovery/PassThroughDeviceList.h"
#include "drive/DriveCommandSet.h"
#include "family/FamilyTraits.h"
#include "device_set.h"
#include "transport/AspiTransport.h"
#include "transport/PassThroughTransport.h"

namespace {

// Runs the pass-through and ASPI device walks over emulated device sets and compares what each
// lists, in order, against expected Found rows. Listed turns a DeviceList into those rows through
// Count and Get. The fixtures own the transport, command set and list, and each test loads a set
// before calling Discover. A parameterised suite sends every emulator personality through
// identification. The ASPI tests pin down where the adapter, target and lun walk ends early.
struct Found {
    DriveFamily family;
    int port, bus, target, lun;
    std::string name;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "{family " << int(f.family) << " at " << f.port << ":" << f.bus << ":" << f.target << ":" << f.lun
               << " " << f.name << "}";
}

// Copies family, address and name out of each listed device in index order, so the comparisons
// also check discovery order.
std::vector<Found> Listed(const DeviceList& list)
{
    std::vector<Found> found;
    for (int index = 0; index < list.Count(); ++index) {
        const TapeDevice& d = *list.Get(index);
        found.push_back({d.Family(), d.Port(), d.Bus(), d.Target(), d.Lun(), d.Name().CStr()});
    }
    return found;
}

class PassThroughDiscovery : public EmulatedDeviceSet {
protected:
    std::vector<Found> Discover(bool includeChangers = true)
    {
        list.Discover(commandSet, includeChangers);
        return Listed(list);
    }
    PassThroughTransport transport;
    DriveCommandSet commandSet{transport};
    PassThroughDeviceList list{transport};
};

// Class devices come first, Tape names before Changer names and in upper case, whatever their unit
// addresses. The unclaimed lto1 at 0:0:3:0 follows from the port scan under the port's "Scsi0:"
// name.
TEST_F(PassThroughDiscovery, ClassDevicesFirstThenUnclaimedUnitsOnThePorts)
{
    Load(Port(0) + Unit("0:0:3:0", "lto1") + Unit("0:0:2:0", "lto2", "claimed = Tape0") +
         Unit("0:0:6:0", "ltoloader", "claimed = Changer0") + Unit("0:0:4:0", "dds4", "claimed = Tape1"));
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Lto2, 0, 0, 2, 0, "TAPE0"},
                                              {DriveFamily::Dds4, 0, 0, 4, 0, "TAPE1"},
                                              {DriveFamily::LtoLoader, 0, 0, 6, 0, "CHANGER0"},
                                              {DriveFamily::Lto1, 0, 0, 3, 0, "Scsi0:"}}));
}

TEST_F(PassThroughDiscovery, ClassWalkStopsAtTheFirstGap)
{
    // Tape1 without Tape0 is never opened, and its unit is claimed, so the
    // port scan skips it as well.
    Load(Port(0) + Unit("0:0:4:0", "dds4", "claimed = Tape1") + Unit("0:0:5:0", "dds4"));
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Dds4, 0, 0, 5, 0, "Scsi0:"}}));
}

// With includeChangers false the claimed Changer0 is left out, and because it is claimed the port
// scan does not add it either.
TEST_F(PassThroughDiscovery, ChangersOnlyWhenAsked)
{
    Load(Port(0) + Unit("0:0:6:0", "lto2loader", "claimed = Changer0") + Unit("0:0:2:0", "lto2", "claimed = Tape0"));
    EXPECT_EQ(Discover(false), (std::vector<Found>{{DriveFamily::Lto2, 0, 0, 2, 0, "TAPE0"}}));
}

// The unit reports no SCSI address, and the listed record is expected to carry
// TapeDevice::USB_TARGET instead of target 0.
TEST_F(PassThroughDiscovery, AClassDeviceWithoutScsiAddressGetsTheUsbTarget)
{
    Load(Port(0, "usbstor", "usb") + Unit("0:0:0:0", "dat72", "claimed = Tape0\nscsi-address = no"));
    ASSERT_EQ(Discover().size(), 1u);
    EXPECT_EQ(list.Get(0)->Target(), TapeDevice::USB_TARGET);
}

// Tape0 and Tape1 exist but fail identification. Unlike a missing name, they do not stop the walk,
// so Tape2 is still found.
TEST_F(PassThroughDiscovery, RejectedClassDevicesDoNotEndTheWalk)
{
    Load(Port(0) + Unit("0:0:1:0", "other-maker", "claimed = Tape0") +
         Unit("0:0:2:0", "dds-unsupported", "claimed = Tape1") + Unit("0:0:3:0", "lto1", "claimed = Tape2"));
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Lto1, 0, 0, 3, 0, "TAPE2"}}));
}

// Units are listed by port, 0 before 1, even though the port 1 unit is written first in the set.
TEST_F(PassThroughDiscovery, PortsAfterTheFirstAreScannedToo)
{
    Load(Port(0) + Port(1, "atapi", "atapi") + Unit("1:0:0:0", "travan40") + Unit("0:0:5:0", "travan20g"));
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Travan20G, 0, 0, 5, 0, "Scsi0:"},
                                              {DriveFamily::Travan40, 1, 0, 0, 0, "Scsi1:"}}));
}

// Rows with family None fill only the personality. Their other fields are value-initialised and
// never read, because the test returns once the list is found empty.
struct PersonalityCase {
    const char* personality;
    DriveFamily family;  // None: must not be listed
    bool isScsi, canRetension, hasCompression;
    const char* identity;
    const char* revision;
    const char* serial;
};

// Every model of the emulator through the whole identification.
const PersonalityCase kPersonalities[] = {
    {"travan8g", DriveFamily::Travan8G, true, true, true, "BELMARK HLK5000N        ", "4.10", "Unavailable"},
    {"travan8g-atapi", DriveFamily::Travan8G, false, true, false, "BELMARK HLK5000A        ", "5.00", "Unavailable"},
    {"travan20g", DriveFamily::Travan20G, true, true, true, "BELMARK HLK30000N       ", "7.02", "Unavailable"},
    {"travan40", DriveFamily::Travan40, false, true, false, "BELMARK TRAVAN 40 ATAPI ", "3B120305", "TA0412345678"},
    {"dds3", DriveFamily::Dds3, true, false, true, "BELMARK QDK52 DDS3 DAT  ", "71300211", "DS31234"},
    {"dds4", DriveFamily::Dds4, true, false, true, "BELMARK QDK53 DDS4 DAT  ", "90280412", "DS41234"},
    {"dat72", DriveFamily::Dat72, true, false, true, "BELMARK DAT72 QDK73     ", "A0600412", "DT71234"},
    {"lto1", DriveFamily::Lto1, true, true, true, "BELMARK ULTRIUM 31857   ", "1250 2650-000", "HU1A2B3C4D5E"},
    {"lto2", DriveFamily::Lto2, true, true, true, "ORVANDELULTRIUM 2 FH    ", "1380 3120-079", "HU2B3C4D5E6F"},
    {"ltoloader", DriveFamily::LtoLoader, true, false, false, "BELMARK LTO VD573       ", "0051, 0102-0007",
     "LL10012345"},
    {"lto2loader", DriveFamily::Lto2Loader, true, false, false, "ORVANDELLTO2 RMV4700    ", "0051, 0102-0007",
     "LL20012345"},
    {"dds-unsupported", DriveFamily::None},
    {"dat-autoloader", DriveFamily::None},
    {"other-maker", DriveFamily::None},
};

class PersonalityDiscovery : public PassThroughDiscovery, public testing::WithParamInterface<PersonalityCase> {};

// Each personality sits alone and unclaimed at 0:0:1:0, so it is reached through the port scan. A
// barcode scanner is expected exactly when the family is a loader family.
TEST_P(PersonalityDiscovery, IdentifiesTheModel)
{
    const PersonalityCase& c = GetParam();
    Load(Port(0) + Unit("0:0:1:0", c.personality));
    const auto found = Discover();
    if (c.family == DriveFamily::None) {
        EXPECT_TRUE(found.empty());
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    const TapeDevice& d = *list.Get(0);
    EXPECT_EQ(d.Family(), c.family);
    EXPECT_EQ(d.IsScsi(), c.isScsi);
    EXPECT_EQ(d.CanRetension(), c.canRetension);
    EXPECT_EQ(d.HasCompression(), c.hasCompression);
    EXPECT_STREQ(d.Identity().CStr(), c.identity);
    EXPECT_STREQ(d.Revision().CStr(), c.revision);
    EXPECT_STREQ(d.Serial().CStr(), c.serial);
    EXPECT_EQ(d.HasBarcodeScanner(), IsLoaderFamily(c.family));
}

// Hyphens are stripped because gtest parameter names may hold only letters, digits and
// underscores, so "travan8g-atapi" becomes "travan8gatapi".
INSTANTIATE_TEST_SUITE_P(EveryModel, PersonalityDiscovery, testing::ValuesIn(kPersonalities),
                         [](const auto& param) {
                             std::string name = param.param.personality;
                             std::erase(name, '-');
                             return name;
                         });

class AspiDiscovery : public EmulatedDeviceSet {
protected:
    // The list is local to each call, and the command set gets the transport just before the walk.
    // The walk's return value is kept in result for the tests to check.
    std::vector<Found> Discover()
    {
        EXPECT_TRUE(transport.Initialize());
        AspiDeviceList list(transport);
        commandSet.SetTransport(transport);
        result = list.Discover(commandSet, true);
        return Listed(list);
    }
    AspiTransport transport;
    DriveCommandSet commandSet;
    bool result = false;
};

// The ASPI walk goes adapter, target, lun in address order and gives no names. The claim on Tape0
// changes nothing here, and the loader at lun 0 does not hide the drive at lun 1.
TEST_F(AspiDiscovery, WalksAdaptersTargetsAndLuns)
{
    Load(Port(0) + Unit("0:0:2:0", "lto2", "claimed = Tape0") + Unit("0:0:3:0", "ltoloader") +
             Unit("0:0:3:1", "lto1") + Port(1, "atapi", "atapi") + Unit("1:0:0:0", "travan40"),
         "win9x");
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Lto2, 0, 0, 2, 0, ""},
                                              {DriveFamily::LtoLoader, 0, 0, 3, 0, ""},
                                              {DriveFamily::Lto1, 0, 0, 3, 1, ""},
                                              {DriveFamily::Travan40, 1, 0, 0, 0, ""}}));
    EXPECT_TRUE(result);
}

// Lun 1 is empty, so the walk leaves target 3 and never reaches lun 2.
TEST_F(AspiDiscovery, ALunGapEndsTheTarget)
{
    Load(Port(0) + Unit("0:0:3:0", "lto1") + Unit("0:0:3:2", "lto2"), "win9x");
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Lto1, 0, 0, 3, 0, ""}}));
}

// The dds-unsupported unit at lun 0 is not identified, and the walk goes on to the dds4 at lun 1.
TEST_F(AspiDiscovery, AnUnidentifiedLunMovesOnToTheNextLun)
{
    Load(Port(0) + Unit("0:0:3:0", "dds-unsupported") + Unit("0:0:3:1", "dds4"), "win9x");
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Dds4, 0, 0, 3, 1, ""}}));
}

// The other-maker unit at lun 0 ends the target, so the dds4 at lun 1 is never reached.
TEST_F(AspiDiscovery, AnUnacceptedLunEndsTheTarget)
{
    Load(Port(0) + Unit("0:0:3:0", "other-maker") + Unit("0:0:3:1", "dds4"), "win9x");
    EXPECT_TRUE(Discover().empty());
}

// After the IDE drive at lun 0 the target's walk ends, so the second drive at lun 1 is not listed.
TEST_F(AspiDiscovery, AnIdeDeviceEndsItsTargetsLunWalk)
{
    Load(Port(0, "atapi", "atapi") + Unit("0:0:0:0", "travan40") + Unit("0:0:0:1", "travan8g-atapi"), "win9x");
    EXPECT_EQ(Discover(), (std::vector<Found>{{DriveFamily::Travan40, 0, 0, 0, 0, ""}}));
}

}  // namespace
