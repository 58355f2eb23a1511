/*
 * Walks the ASPI transport adapter by adapter and target by target, probing logical units with
 * inquiry through the drive command set. Each supported and identified unit becomes a TapeDevice
 * record, which is completed with serial and revision reads and then added to the list.
 */
#include "discovery/AspiDeviceList.h"

#include <memory>

#include "discovery/DeviceIdentification.h"
#include "drive/DriveCommandSet.h"
#include "drive/Identification.h"
#include "transport/AspiTransport.h"

bool AspiDeviceList::Discover(DriveCommandSet& commandSet, bool /*includeChangers*/)
{
    const std::int32_t adapters = transport_.GetAdapterCount();
    for (std::int32_t adapter = 0; adapter < adapters; ++adapter) {
        std::int32_t targets = 0;
        // One adapter that cannot be inquired ends the whole walk with false.
        if (!transport_.InquireAdapter(adapter, &targets)) {
            return false;
        }
        for (std::int32_t target = 0; target < targets; ++target) {
            WalkTarget(commandSet, adapter, target);
        }
    }
    return true;
}

void AspiDeviceList::WalkTarget(DriveCommandSet& commandSet, int adapter, int target)
{
    // The walk also stops once the list is full, since Add would refuse further records anyway.
    for (int lun = 0; lun < kLunsPerTarget && Count() < kMaxDevices; ++lun) {
        // The probe carries only an address and no handle. It exists so the inquiry can be sent to
        // this adapter, target and lun.
        TapeDevice probe;
        probe.SetAddress(adapter, 0, target, lun);
        std::uint8_t inquiry[discovery::kInquiryLength] = {};
        if (!commandSet.Inquiry(probe, inquiry, sizeof inquiry) ||
            !IsSupportedInquiry(inquiry, sizeof inquiry, true)) {
            // A failed inquiry or an unsupported answer is taken as the first gap, ending this
            // target's lun walk.
            return;
        }
        FamilyTraits traits;
        if (!Identify(inquiry, sizeof inquiry, &traits)) {
            // A supported unit that cannot be identified is skipped, and the next lun is still
            // tried.
            continue;
        }
        char text[discovery::kInquiryLength];
        discovery::InquiryText(inquiry, sizeof inquiry, text);
        auto record = std::make_unique<TapeDevice>(adapter, target, lun, text, traits.family, traits.isScsi,
                                                   traits.canRetension, traits.hasCompression);
        discovery::CompleteIdentification(commandSet, *record);
        // Read before the record is moved into the list.
        const bool moreLuns = record->IsScsi();
        Add(std::move(record));
        // An IDE/ATAPI device has no further logical units.
        if (!moreLuns) {
            return;
        }
    }
}
