/*
 * Member definitions for a device record: construction from inquiry text, handle ownership and
 * address or capability setters. The destructor releases every handle and the setup library the
 * record has taken. KeepNotifyHandle stacks handles so that none is lost when a newer one replaces
 * it.
 */
#include "devices/TapeDevice.h"

namespace {

// The inquiry text holds the identity in its first 24 characters and the 4-character revision
// right after it.
constexpr int kIdentityLength = 24;
constexpr int kRevisionLength = 4;

}  // namespace

TapeDevice::TapeDevice() = default;

TapeDevice::TapeDevice(std::int32_t port, std::int32_t target, std::int32_t lun, const char* inquiryText,
                       DriveFamily family, bool isScsi, bool canRetension, bool hasCompression)
    : port_(port), target_(target), lun_(lun), family_(family), isScsi_(isScsi), canRetension_(canRetension),
      hasCompression_(hasCompression)
{
    // This runs after the member initialisers. A short text leaves identity_ and revision_ empty,
    // as they were default-constructed.
    SetIdentity(inquiryText);
}

TapeDevice::~TapeDevice()
{
    // Only non-null handles are closed. Open and SilenceInterface never store
    // INVALID_HANDLE_VALUE.
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
    if (notifyHandle_ != nullptr) {
        CloseHandle(notifyHandle_);
    }
    // These are the earlier notification handles pushed aside by KeepNotifyHandle; each was still
    // open.
    for (HANDLE handle : earlierNotifyHandles_) {
        CloseHandle(handle);
    }
    if (setupModule_ != nullptr) {
        FreeLibrary(setupModule_);
    }
}

void TapeDevice::KeepNotifyHandle(HANDLE handle)
{
    // The current handle moves to the earlier list rather than being closed, so notification stays
    // off through it until the record is destroyed.
    if (notifyHandle_ != nullptr) {
        earlierNotifyHandles_.push_back(notifyHandle_);
    }
    notifyHandle_ = handle;
}

void TapeDevice::SetAddress(std::int32_t port, std::int32_t bus, std::int32_t target, std::int32_t lun)
{
    port_ = port;
    bus_ = bus;
    target_ = target;
    lun_ = lun;
}

void TapeDevice::SetCapabilities(bool isScsi, bool canRetension, bool hasCompression)
{
    isScsi_ = isScsi;
    canRetension_ = canRetension;
    hasCompression_ = hasCompression;
}

void TapeDevice::SetIdentity(const char* inquiryText)
{
    const TextBuffer text(inquiryText);
    // The text needs at least 28 characters. At 28, characters 0-23 become the identity and 24-27
    // the revision; at 27 nothing changes.
    if (text.Length() <= kIdentityLength + kRevisionLength - 1) {
        return;
    }
    identity_ = text.Left(kIdentityLength);
    revision_ = text.Substring(kIdentityLength, kRevisionLength);
}
