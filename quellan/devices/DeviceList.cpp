/*
 * A fixed-capacity list of owned device records. Index order is the order in which Add accepted
 * them.
 */
#include "devices/DeviceList.h"

DeviceList::DeviceList() = default;

DeviceList::~DeviceList() = default;

bool DeviceList::Discover(DriveCommandSet& /*commandSet*/, bool /*includeChangers*/) { return false; }

TapeDevice* DeviceList::Get(int index) const
{
    // Negative indexes and empty slots past count_ both give nullptr.
    if (index < 0 || index >= count_) {
        return nullptr;
    }
    return devices_[static_cast<std::size_t>(index)].get();
}

bool DeviceList::Add(std::unique_ptr<TapeDevice> device)
{
    // A null record is refused as well as one past capacity, so every slot below count_ holds a
    // record.
    if (!device || count_ >= kMaxDevices) {
        return false;
    }
    devices_[static_cast<std::size_t>(count_)] = std::move(device);
    ++count_;
    return true;
}
