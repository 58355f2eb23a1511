// One discovered tape drive or loader: its address, family, capabilities,
// open handles and descriptive texts. Owned by the DeviceList.
#pragma once

#include <cstdint>
#include <vector>

#include "family/DriveFamily.h"
#include "platform/win32.h"
#include "transport/ScsiTarget.h"
#include "util/TextBuffer.h"

class TapeDevice {
public:
    // A device without a SCSI address (for example behind a USB bridge).
    static constexpr std::int32_t USB_TARGET = 4096;

    TapeDevice();
    // As the ASPI walk creates it: inquiryText is the inquiry data from byte 8.
    TapeDevice(std::int32_t port, std::int32_t target, std::int32_t lun, const char* inquiryText,
               DriveFamily family, bool isScsi, bool canRetension, bool hasCompression);
    ~TapeDevice();

    // Records own their handles, so they are never copied.
    TapeDevice(const TapeDevice&) = delete;
    TapeDevice& operator=(const TapeDevice&) = delete;

    // Requests go to the record's handle and address; a record stands for its
    // target wherever a transport is asked.
    ScsiTarget AsTarget() const { return {handle_, port_, bus_, target_, lun_}; }
    operator ScsiTarget() const { return AsTarget(); }  // NOLINT(google-explicit-constructor)

    HMODULE SetupModule() const { return setupModule_; }
    HANDLE Handle() const { return handle_; }
    HANDLE NotifyHandle() const { return notifyHandle_; }
    std::int32_t Port() const { return port_; }
    std::int32_t Bus() const { return bus_; }
    std::int32_t Target() const { return target_; }
    std::int32_t Lun() const { return lun_; }
    DriveFamily Family() const { return family_; }
    bool IsScsi() const { return isScsi_; }
    bool CanRetension() const { return canRetension_; }
    bool HasCompression() const { return hasCompression_; }
    bool HasBarcodeScanner() const { return hasBarcodeScanner_; }
    const TextBuffer& Name() const { return name_; }
    const TextBuffer& Identity() const { return identity_; }
    const TextBuffer& Revision() const { return revision_; }
    const TextBuffer& Serial() const { return serial_; }

    void SetSetupModule(HMODULE module) { setupModule_ = module; }
    void SetHandle(HANDLE handle) { handle_ = handle; }
    void SetNotifyHandle(HANDLE handle) { notifyHandle_ = handle; }
    void SetAddress(std::int32_t port, std::int32_t bus, std::int32_t target, std::int32_t lun);
    void SetFamily(DriveFamily family) { family_ = family; }
    void SetCapabilities(bool isScsi, bool canRetension, bool hasCompression);
    void SetHasBarcodeScanner(bool present) { hasBarcodeScanner_ = present; }
    void SetName(const char* name) { name_.Assign(name); }
    void SetIdentityText(const char* identity) { identity_.Assign(identity); }
    void SetRevision(const char* revision) { revision_.Assign(revision); }
    void SetSerial(const char* serial) { serial_.Assign(serial); }

    // Opens "\\.\" + name for reading and writing, shared; true when a handle
    // was obtained. On Windows XP and later the tape interfaces' media-change
    // notification is switched off first.
    bool Open(const char* name);

    // The header lines of the device: connection, identity with firmware, and
    // the serial line (empty for the Travan 8 and 20 GB families). platform is
    // the start-up platform code: 1 Windows 9x, 2 Windows NT.
    void Describe(int platform, TextBuffer& connection, TextBuffer& identityLine, TextBuffer& serialLine) const;

    // Takes vendor, product and revision from the inquiry text that starts at
    // byte 8; a text of 27 characters or fewer leaves both as they were.
    void SetIdentity(const char* inquiryText);

    // An interface handle held open to keep notification off; the latest one
    // is NotifyHandle(), all are closed with the record.
    void KeepNotifyHandle(HANDLE handle);

private:
    HMODULE setupModule_ = nullptr;
    std::int32_t port_ = 0;
    std::int32_t bus_ = 0;
    std::int32_t target_ = 0;
    std::int32_t lun_ = 0;
    DriveFamily family_ = DriveFamily::None;
    bool hasBarcodeScanner_ = false;
    bool isScsi_ = false;
    bool canRetension_ = false;
    bool hasCompression_ = false;
    HANDLE handle_ = nullptr;
    HANDLE notifyHandle_ = nullptr;
    TextBuffer name_;
    TextBuffer identity_;
    TextBuffer revision_;
    TextBuffer serial_;
    std::vector<HANDLE> earlierNotifyHandles_;
};
