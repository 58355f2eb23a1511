/*
 * Builds the device list on NT in three passes: TAPEn class devices, then CHANGERn when asked,
 * then unclaimed units reported by the SCSI ports. Each candidate is opened, inquired, identified,
 * given an address and completed before Add. Class devices that exist but cannot be opened are
 * recorded in unopened_ with their list position.
 */
#include "discovery/PassThroughDeviceList.h"

#include <cstdio>
#include <memory>

#include "discovery/DeviceIdentification.h"
#include "discovery/PortScanner.h"
#include "drive/DriveCommandSet.h"
#include "drive/Identification.h"
#include "platform/win32.h"
#include "transport/PassThroughTransport.h"

namespace {

constexpr std::uint8_t kTapeType = 0x01;
constexpr std::uint8_t kChangerType = 0x08;

}  // namespace

bool PassThroughDeviceList::Discover(DriveCommandSet& commandSet, bool includeChangers)
{
    // The order of these walks sets the list order: tapes first, then changers, then port units.
    WalkClassDevices(commandSet, "TAPE", kTapeType, false);
    if (includeChangers) {
        WalkClassDevices(commandSet, "CHANGER", kChangerType, true);
    }
    WalkPorts(commandSet);
    return true;
}

void PassThroughDeviceList::WalkClassDevices(DriveCommandSet& commandSet, const char* prefix,
                                             std::uint8_t deviceType, bool allowChangers)
{
    // The index is capped as well, so the walk ends even if names keep existing but are never
    // added.
    for (int index = 0; Count() < kMaxDevices && index < kMaxDevices; ++index) {
        char name[32];
        // For example, prefix "TAPE" and index 2 give "TAPE2".
        std::snprintf(name, sizeof name, "%s%d", prefix, index);
        auto record = std::make_unique<TapeDevice>();
        if (!record->Open(name)) {
            const DWORD error = GetLastError();
            // A missing name marks the end of the class devices. Any other error skips just this
            // index.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return;
            }
            // Held by another program (or closed to this user): the devices after it still count.
            unopened_.push_back({name, error == ERROR_BUSY || error == ERROR_SHARING_VIOLATION, Count()});
            continue;
        }
        std::uint8_t inquiry[discovery::kInquiryLength] = {};
        // byte 0 must equal the type exactly, so a unit with any qualifier bit set is skipped.
        if (!commandSet.Inquiry(*record, inquiry, sizeof inquiry) || inquiry[0] != deviceType ||
            !IsSupportedInquiry(inquiry, sizeof inquiry, allowChangers) ||
            !discovery::IdentifyCandidate(*record, inquiry, sizeof inquiry)) {
            continue;
        }
        std::int32_t port = 0;
        std::int32_t bus = 0;
        std::int32_t target = 0;
        std::int32_t lun = 0;
        // The address comes from the open handle. When the transport cannot give one, the record
        // is marked USB_TARGET and its other address fields are kept.
        if (transport_.GetAddress(record->Handle(), &port, &bus, &target, &lun)) {
            record->SetAddress(port, bus, target, lun);
        } else {
            record->SetAddress(record->Port(), record->Bus(), TapeDevice::USB_TARGET, record->Lun());
        }
        discovery::CompleteIdentification(commandSet, *record);
        // When the list is full, Add refuses the record and it is destroyed.
        Add(std::move(record));
    }
}

void PassThroughDeviceList::WalkPorts(DriveCommandSet& commandSet)
{
    // The scanner offers only units that no class driver has claimed, so devices found by the
    // class walks are not listed again.
    PortScanner scanner;
    scanner.Scan();
    int taken = 0;
    for (const PortUnit& unit : scanner.Units()) {
        // taken counts every unit visited, including ones skipped below.
        if (taken++ >= kMaxDevices) {
            return;
        }
        auto record = std::make_unique<TapeDevice>();
        record->SetAddress(unit.port, unit.bus, unit.target, unit.lun);
        char name[32];
        // The port is opened by name, for example "Scsi2:", which Open turns into "\\.\Scsi2:".
        // The unit's address was set just before.
        std::snprintf(name, sizeof name, "Scsi%d:", unit.port);
        if (!record->Open(name)) {
            // One port that cannot be opened ends the walk for all remaining units.
            return;
        }
        std::uint8_t inquiry[discovery::kInquiryLength] = {};
        if (!commandSet.Inquiry(*record, inquiry, sizeof inquiry) ||
            !discovery::IdentifyCandidate(*record, inquiry, sizeof inquiry)) {
            continue;
        }
        discovery::CompleteIdentification(commandSet, *record);
        Add(std::move(record));
    }
}
