/*
 * Checks TapeDevice records and DeviceList. A default record holds nothing. The full constructor
 * and SetIdentity split inquiry text into a 24-character identity and a 4-character revision.
 * SetIdentity changes nothing unless the text reaches 28 characters before its first control
 * character. DeviceList keeps records in the order added up to kMaxDevices, and the base Discover
 * finds no drive.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "devices/DeviceList.h"
#include "devices/TapeDevice.h"

namespace {

// A default record has a zero address, family None, every capability false, null handles and empty
// strings.
TEST(TapeDeviceTest, EmptyRecordStartsWithNothingSet)
{
    const TapeDevice device;
    EXPECT_EQ(device.Port(), 0);
    EXPECT_EQ(device.Bus(), 0);
    EXPECT_EQ(device.Target(), 0);
    EXPECT_EQ(device.Lun(), 0);
    EXPECT_EQ(device.Family(), DriveFamily::None);
    EXPECT_FALSE(device.IsScsi());
    EXPECT_FALSE(device.CanRetension());
    EXPECT_FALSE(device.HasCompression());
    EXPECT_FALSE(device.HasBarcodeScanner());
    EXPECT_EQ(device.Handle(), nullptr);
    EXPECT_EQ(device.NotifyHandle(), nullptr);
    EXPECT_EQ(device.SetupModule(), nullptr);
    EXPECT_TRUE(device.Identity().IsEmpty());
    EXPECT_TRUE(device.Revision().IsEmpty());
    EXPECT_TRUE(device.Serial().IsEmpty());
}

TEST(TapeDeviceTest, FullConstructorSplitsInquiryTextIntoIdentityAndRevision)
{
    // Takes port 2, target 5 and lun 1. There is no bus argument, so Bus stays 0.
    const TapeDevice device(2, 5, 1, "KELDER  PLK5000-S       V123xyz", DriveFamily::Dds4, true, false, true);
    EXPECT_EQ(device.Port(), 2);
    EXPECT_EQ(device.Bus(), 0);
    EXPECT_EQ(device.Target(), 5);
    EXPECT_EQ(device.Lun(), 1);
    EXPECT_EQ(device.Family(), DriveFamily::Dds4);
    EXPECT_TRUE(device.IsScsi());
    EXPECT_FALSE(device.CanRetension());
    EXPECT_TRUE(device.HasCompression());
    // The identity is the first 24 characters, trailing spaces included. The revision is the next
    // four, "V123", and the rest, "xyz", is dropped.
    EXPECT_STREQ(device.Identity().CStr(), "KELDER  PLK5000-S       ");
    EXPECT_STREQ(device.Revision().CStr(), "V123");
}

struct SetIdentityCase {
    const char* inquiryText;
    const char* identity;
    const char* revision;
};

class SetIdentityTest : public testing::TestWithParam<SetIdentityCase> {};

TEST_P(SetIdentityTest, TakesTwentyFourAndFourCharactersOnlyFromLongTexts)
{
    TapeDevice device;
    // Filled in first, so that a text too short to use leaves these visible old values unchanged.
    device.SetIdentityText("old identity");
    device.SetRevision("OLD");
    device.SetIdentity(GetParam().inquiryText);
    EXPECT_STREQ(device.Identity().CStr(), GetParam().identity);
    EXPECT_STREQ(device.Revision().CStr(), GetParam().revision);
}

// The control-character row splits its literal as "\x01" "1234" because a \x escape takes every
// hex digit after it. Written as one literal, the 1234 would be absorbed into the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetIdentityTest,
    testing::Values(
        // 27 characters: too short, nothing changes.
        SetIdentityCase{"ABCDEFGHIJKLMNOPQRSTUVWX123", "old identity", "OLD"},
        // 28 characters: both replaced.
        SetIdentityCase{"ABCDEFGHIJKLMNOPQRSTUVWX1234", "ABCDEFGHIJKLMNOPQRSTUVWX", "1234"},
        // The text ends at its first control character, so this counts as short.
        SetIdentityCase{"ABCDEFGHIJKLMNOPQRSTUVWX\x01" "1234", "old identity", "OLD"},
        // A revision shorter than 4 characters after a long identity.
        SetIdentityCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345678", "ABCDEFGHIJKLMNOPQRSTUVWX", "YZ12"}));

// Each record's target is set to its index, so Get can confirm the order. Get returns null on both
// sides of the valid range, and Add returns false once the list holds kMaxDevices records.
TEST(DeviceListTest, KeepsRecordsInOrderAndRefusesBeyondCapacity)
{
    DeviceList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    for (int i = 0; i < DeviceList::kMaxDevices; ++i) {
        auto device = std::make_unique<TapeDevice>();
        device->SetAddress(0, 0, i, 0);
        // Add takes ownership through the unique_ptr, so device is moved and not used again.
        ASSERT_TRUE(list.Add(std::move(device))) << i;
    }
    EXPECT_FALSE(list.Add(std::make_unique<TapeDevice>()));
    EXPECT_EQ(list.Count(), DeviceList::kMaxDevices);
    EXPECT_EQ(list.Get(0)->Target(), 0);
    EXPECT_EQ(list.Get(DeviceList::kMaxDevices - 1)->Target(), DeviceList::kMaxDevices - 1);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(DeviceList::kMaxDevices), nullptr);
}

TEST(DeviceListTest, BaseDiscoveryFindsNothing)
{
    // The base never touches the command set; any storage stands in for it.
    alignas(std::max_align_t) unsigned char storage[64] = {};
    DeviceList list;
    EXPECT_FALSE(list.Discover(*reinterpret_cast<DriveCommandSet*>(storage), true));
    // A failed discovery leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
