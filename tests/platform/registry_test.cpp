// The registry device map built from the hosts.
#include "platform/hosts.h"
#include "support/platform/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DeviceMap : public ::testing::Test {
protected:
    // Port 0 gets the tape at target 4, which is claimed as Tape0, and an unclaimed loader at
    // target 2. Port 1 has no units and an initiator id of 6.
    void SetUp() override
    {
        host->addPort(0, "aic78xx");
        host->addPort(1, "atapi").initiatorIds = {6};
        host->addUnit({0, 0, 4, 0}, fake::inquiry(1, "ORVANDEL", "Ultrium 2", "F5A1"), "Tape0");
        host->addUnit({0, 0, 2, 0}, fake::inquiry(8, "ORVANDEL", "Loader", "0100"));
        platform::setHostsForTesting({host});
    }
    void TearDown() override { platform::setHostsForTesting({}); }

    HKEY openKey(const std::string& path, REGSAM access = KEY_READ)
    {
        HKEY key = nullptr;
        // A failure is reported through EXPECT rather than stopping the test, and whatever key the
        // call wrote is returned.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key), ERROR_SUCCESS) << path;
        return key;
    }

    std::vector<std::string> subkeys(HKEY key)
    {
        std::vector<std::string> names;
        char name[64];
        for (DWORD i = 0;; ++i) {
            // The size is reset on each call because RegEnumKeyExA replaces it with the length of
            // the returned name, excluding the terminator. The loop ends at ERROR_NO_MORE_ITEMS.
            DWORD size = sizeof name;
            LSTATUS s = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (s == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(s, ERROR_SUCCESS);
            names.emplace_back(name, size);
        }
        return names;
    }

    std::string stringValue(HKEY key, const char* name)
    {
        char text[128] = {};
        DWORD size = sizeof text, type = 0;
        // Any failure to read returns the "<missing>" marker instead of failing, so tests can
        // check that a value is absent.
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
            return "<missing>";
        EXPECT_EQ(type, DWORD(REG_SZ));
        return text;
    }

    std::shared_ptr<fake::Host> host = std::make_shared<fake::Host>();
};

TEST_F(DeviceMap, HoldsPortsBusesTargetsAndUnits)
{
    HKEY scsi = openKey("HARDWARE\\DEVICEMAP\\Scsi");
    // Subkeys come back sorted rather than in the order they were added: target 2 is listed before
    // target 4, after the initiator key. Port 0 reports initiator 7 where none was set, and paths
    // match in any case.
    EXPECT_EQ(subkeys(scsi), (std::vector<std::string>{"Scsi Port 0", "Scsi Port 1"}));
    HKEY port = openKey("hardware\\devicemap\\scsi\\scsi port 1");
    EXPECT_EQ(stringValue(port, "Driver"), "atapi");
    HKEY bus = openKey("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0");
    EXPECT_EQ(subkeys(bus), (std::vector<std::string>{"Initiator Id 7", "Target Id 2", "Target Id 4"}));
    HKEY bus1 = openKey("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 1\\Scsi Bus 0");
    EXPECT_EQ(subkeys(bus1), (std::vector<std::string>{"Initiator Id 6"}));

    HKEY tape = openKey("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id 4\\Logical Unit Id 0");
    // The Identifier is vendor (8), product (16) and revision (4) joined with their padding:
    // "ORVANDEL", "Ultrium 2" padded with seven spaces, then "F5A1", 28 characters in all.
    EXPECT_EQ(stringValue(tape, "Identifier"), "ORVANDELUltrium 2       F5A1");
    EXPECT_EQ(stringValue(tape, "DeviceName"), "Tape0");
    EXPECT_EQ(stringValue(tape, "Type"), "TapePeripheral");
    DWORD size = 0, type = 0;
    ASSERT_EQ(RegQueryValueExA(tape, "InquiryData", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // The 56-byte inquiry is stored as only its first 36 bytes.
    EXPECT_EQ(size, 36u);
    HKEY loader = openKey("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id 2\\Logical Unit Id 0");
    EXPECT_EQ(stringValue(loader, "DeviceName"), "<missing>");  // no class driver claims it
    for (HKEY k : {scsi, port, bus, bus1, tape, loader})
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(DeviceMap, WrittenValuesAreKeptAndNeedSetAccess)
{
    const std::string unit = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id 4\\Logical Unit Id 0";
    HKEY readOnly = openKey(unit, KEY_QUERY_VALUE);
    const char text[] = "ORVANDELUltrium 2       F6B0";
    // A key opened with only KEY_QUERY_VALUE refuses writes. The size given includes the
    // terminating null.
    EXPECT_EQ(RegSetValueExA(readOnly, "Identifier", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_ACCESS_DENIED);
    HKEY writable = openKey(unit, KEY_QUERY_VALUE | KEY_SET_VALUE);
    ASSERT_EQ(RegSetValueExA(writable, "Identifier", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    std::vector<BYTE> inquiry(56, 0x20);
    ASSERT_EQ(RegSetValueExA(writable, "InquiryData", 0, REG_BINARY, inquiry.data(), DWORD(inquiry.size())),
              ERROR_SUCCESS);
    RegCloseKey(writable);
    RegCloseKey(readOnly);

    // A fresh handle sees both writes, including the full 56 bytes of InquiryData.
    HKEY again = openKey(unit);
    EXPECT_EQ(stringValue(again, "Identifier"), text);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(again, "InquiryData", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 56u);
    RegCloseKey(again);
}

TEST_F(DeviceMap, ShortBuffersAndMissingNamesAnswerAsTheRegistryDoes)
{
    HKEY port = openKey("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0");
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(port, "Driver", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    // With a buffer that is too short, the call reports ERROR_MORE_DATA and sets size to the
    // number of bytes needed.
    EXPECT_EQ(size, 8u);  // "aic78xx" and its terminator
    EXPECT_EQ(RegQueryValueExA(port, "NoSuchValue", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    HKEY scsi = openKey("HARDWARE\\DEVICEMAP\\Scsi");
    char name[5];
    size = sizeof name;
    // "Scsi Port 0" does not fit in 5 bytes. Index 2 is past the two ports.
    EXPECT_EQ(RegEnumKeyExA(scsi, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(scsi, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 7", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(port), ERROR_SUCCESS);
    // Closing an already closed handle fails.
    EXPECT_EQ(RegCloseKey(port), ERROR_INVALID_HANDLE);
    RegCloseKey(scsi);
}

TEST_F(DeviceMap, FollowsTheHostsInUse)
{
    // With no hosts the Scsi key still opens but lists nothing, so the map follows the hosts as
    // they are when it is read.
    platform::setHostsForTesting({});
    HKEY scsi = openKey("HARDWARE\\DEVICEMAP\\Scsi");
    EXPECT_TRUE(subkeys(scsi).empty());
    RegCloseKey(scsi);
}

}  // namespace
