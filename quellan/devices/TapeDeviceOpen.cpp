// Opening a device record, and on Windows XP and later switching off the
// media-change notification of the tape interfaces first, so that the shell
// does not poll a drive while a test runs on it. The setup library is loaded
// at run time; where it or one of its entry points is missing the step is
// skipped.
#include <cstring>
#include <vector>

#include "devices/TapeDevice.h"
#include "platform/proc_address.h"
#include "platform/scsi_port.h"

namespace {

// Laid out as the setup library's interface class identifier, so its address can be passed
// straight to the library's calls.
struct InterfaceClassGuid {
    DWORD data1;
    WORD data2;
    WORD data3;
    BYTE data4[8];
};

// Mirrors the setup library's interface data record. Its size field is set from kInterfaceDataSize
// rather than sizeof.
struct DeviceInterfaceData {
    DWORD size;
    InterfaceClassGuid interfaceClass;
    DWORD flags;
    ULONG_PTR reserved;
};

using DeviceInfoSet = void*;
using GetClassDevsFn = DeviceInfoSet(WINAPI*)(const InterfaceClassGuid*, LPCSTR, HANDLE, DWORD);
using EnumDeviceInterfacesFn = BOOL(WINAPI*)(DeviceInfoSet, void*, const InterfaceClassGuid*, DWORD,
                                             DeviceInterfaceData*);
using GetDeviceInterfaceDetailFn = BOOL(WINAPI*)(DeviceInfoSet, DeviceInterfaceData*, void*, DWORD, DWORD*, void*);
using DestroyDeviceInfoListFn = BOOL(WINAPI*)(DeviceInfoSet);

constexpr InterfaceClassGuid kTapeInterfaceClass = {
    0x53F5630B, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr DWORD kPresentInterfaces = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
// The size fields the setup library checks: its structures are byte-packed on 32-bit builds.
constexpr DWORD kInterfaceDataSize = sizeof(void*) == 8 ? 32 : 28;
// This value is written into the first DWORD of the detail buffer before the second detail call.
constexpr DWORD kDetailHeaderSize = sizeof(void*) == 8 ? 8 : 5;
// The device path text starts right after that leading size DWORD.
constexpr std::size_t kDetailPathOffset = sizeof(DWORD);
constexpr DWORD kNotifyOutputSize = 512;

struct SetupCalls {
    GetClassDevsFn getClassDevs;
    EnumDeviceInterfacesFn enumInterfaces;
    GetDeviceInterfaceDetailFn getDetail;
    DestroyDeviceInfoListFn destroyList;
};

bool RunsNotificationStep()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        return false;
    }
    return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}

// All four entry points must resolve, or the whole notification step is skipped.
bool ResolveSetupCalls(HMODULE module, SetupCalls& calls)
{
    calls.getClassDevs = platform::procAddress<GetClassDevsFn>(module, "SetupDiGetClassDevsA");
    calls.enumInterfaces = platform::procAddress<EnumDeviceInterfacesFn>(module, "SetupDiEnumDeviceInterfaces");
    calls.getDetail = platform::procAddress<GetDeviceInterfaceDetailFn>(module, "SetupDiGetDeviceInterfaceDetailA");
    calls.destroyList = platform::procAddress<DestroyDeviceInfoListFn>(module, "SetupDiDestroyDeviceInfoList");
    return calls.getClassDevs && calls.enumInterfaces && calls.getDetail && calls.destroyList;
}

// The handle of one tape interface with notification switched off, or null.
HANDLE SilenceInterface(const SetupCalls& calls, DeviceInfoSet set, DWORD index)
{
    DeviceInterfaceData data{};
    data.size = kInterfaceDataSize;
    if (!calls.enumInterfaces(set, nullptr, &kTapeInterfaceClass, index, &data)) {
        return nullptr;
    }
    DWORD required = 0;
    // This first call passes no buffer and only learns the size needed. Its result is ignored
    // because the call is expected to fail while reporting required.
    calls.getDetail(set, &data, nullptr, 0, &required, nullptr);
    // A size no larger than the size field leaves no room for a path, so the interface is treated
    // as unusable.
    if (required <= kDetailPathOffset) {
        return nullptr;
    }
    // The extra zero byte beyond required keeps the path terminated even if the library fills
    // every byte it was given.
    std::vector<std::uint8_t> detail(required + 1, 0);
    std::memcpy(detail.data(), &kDetailHeaderSize, sizeof kDetailHeaderSize);
    if (!calls.getDetail(set, &data, detail.data(), required, nullptr, nullptr)) {
        return nullptr;
    }
    const char* path = reinterpret_cast<const char*>(detail.data() + kDetailPathOffset);
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // Both failure forms are rejected so that only a usable handle is kept.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return nullptr;
    }
    // The one-byte input set to 1 asks the storage driver to switch media-change notification off
    // for the interface.
    BYTE notificationsOff = 1;
    BYTE output[kNotifyOutputSize] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_STORAGE_MCN_CONTROL, &notificationsOff, sizeof notificationsOff, output,
                         sizeof output, &returned, nullptr)) {
        // Closing on failure prevents a leak, since only a returned handle is kept.
        CloseHandle(handle);
        return nullptr;
    }
    return handle;
}

void SuppressMediaNotification(TapeDevice& device)
{
    // The library is loaded once per record and kept. Later Opens reuse it, and the destructor
    // frees it.
    if (device.SetupModule() == nullptr) {
        device.SetSetupModule(LoadLibraryA("setupapi.dll"));
    }
    SetupCalls calls{};
    if (device.SetupModule() == nullptr || !ResolveSetupCalls(device.SetupModule(), calls)) {
        return;
    }
    DeviceInfoSet set = calls.getClassDevs(&kTapeInterfaceClass, nullptr, nullptr, kPresentInterfaces);
    // Both null and INVALID_HANDLE_VALUE are treated as a failed list.
    if (set == INVALID_HANDLE_VALUE || set == nullptr) {
        return;
    }
    // Covers every present interface of kTapeInterfaceClass, not only this device's. The walk
    // stops at the first index where any step fails, which may come before the end of the
    // enumeration.
    for (DWORD index = 0;; ++index) {
        HANDLE handle = SilenceInterface(calls, set, index);
        if (handle == nullptr) {
            break;
        }
        // The handle stays open in the record, and notification stays off until the record closes
        // it.
        device.KeepNotifyHandle(handle);
    }
    // Only the information list is released here; the interface handles kept above remain open.
    calls.destroyList(set);
}

}  // namespace

bool TapeDevice::Open(const char* name)
{
    // The name is stored before opening, so it is recorded even when the open fails.
    SetName(name);
    // Notification is switched off before the device handle is opened.
    if (RunsNotificationStep()) {
        SuppressMediaNotification(*this);
    }
    // For example, "TAPE0" becomes "\\.\TAPE0".
    TextBuffer path("\\\\.\\");
    path.Append(name);
    HANDLE handle = CreateFileA(path.CStr(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return false;
    }
    // Reopening replaces and closes the earlier handle, so at most one device handle is held.
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
    handle_ = handle;
    return true;
}
