// CreateFileA and CloseHandle for the SCSI port and class devices of the hosts.
#include "devices.h"
#include "system_calls.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace platform::detail {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// Opens of class devices in this process, so that an exclusive open excludes others.
struct OpenCount {
    int opens = 0;
    bool exclusive = false;
};
using UnitKey = std::tuple<unsigned, int, int, int, int>;

struct OpenTable {
    std::mutex mutex;
    std::map<UnitKey, OpenCount> counts;
};

// Never destroyed: handles still open when the process exits are released by
// the handle table's own destruction, which may come after this one's.
OpenTable& openTable()
{
    static OpenTable* t = new OpenTable;
    return *t;
}

UnitKey keyOf(const Topology& t, const UnitEntry& u)
{
    return {t.generation, u.address.port, u.address.bus, u.address.target, u.address.lun};
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "Scsi<n>:" names port n; returns -1 for any other name.
int portNumberOf(const std::string& name)
{
    if (name.size() < 6 || !equalsIgnoringCase(name.substr(0, 4), "scsi") || name.back() != ':')
        return -1;
    std::string digits = name.substr(4, name.size() - 5);
    if (digits.empty() || digits.size() > 3)
        return -1;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    return std::stoi(digits);
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

HANDLE openClassDevice(std::shared_ptr<DeviceObject> device, const UnitEntry& unit, DWORD shareMode)
{
    if (unit.inUse)
        return fail(ERROR_BUSY);  // another program holds the device
    const bool exclusive = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
    OpenTable& table = openTable();
    {
        std::lock_guard lock(table.mutex);
        OpenCount& count = table.counts[keyOf(*device->topology, unit)];
        if (count.opens > 0 && (exclusive || count.exclusive))
            return fail(ERROR_SHARING_VIOLATION);
        // The host's own view: another process, or a node this user may not open.
        if (DWORD error = unit.unit->openClassDevice(exclusive)) {
            if (count.opens == 0)
                table.counts.erase(keyOf(*device->topology, unit));
            return fail(error);
        }
        ++count.opens;
        count.exclusive = exclusive;
    }
    device->unit = unit;
    device->exclusive = exclusive;
    if (const PortInfo* port = device->topology->findPort(unit.address.port))
        device->port = *port;
    SetLastError(ERROR_SUCCESS);
    return addObject(std::move(device));
}

}  // namespace

DeviceObject::~DeviceObject()
{
    if (!unit)
        return;
    OpenTable& table = openTable();
    std::lock_guard lock(table.mutex);
    auto it = table.counts.find(keyOf(*topology, *unit));
    if (it != table.counts.end() && --it->second.opens <= 0)
        table.counts.erase(it);
}

}  // namespace platform::detail

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flags,
                   HANDLE templateFile)
{
    using namespace platform::detail;
    if (const SystemCalls* system = answeringSystem())
        return system->createFile(fileName, desiredAccess, shareMode, security,
                                  creationDisposition, flags, templateFile);
    if (fileName == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    std::string path(fileName);
    if (path.rfind(kDevicePrefix, 0) != 0)
        return fail(ERROR_FILE_NOT_FOUND);  // only devices are reached through this call
    if (creationDisposition != OPEN_EXISTING)
        return fail(ERROR_ACCESS_DENIED);
    std::string name = path.substr(sizeof kDevicePrefix - 1);

    auto device = std::make_shared<DeviceObject>();
    device->topology = platform::topology();
    int portNumber = portNumberOf(name);
    if (portNumber >= 0) {
        const platform::PortInfo* port = device->topology->findPort(portNumber);
        if (!port)
            return fail(ERROR_FILE_NOT_FOUND);
        device->port = *port;
        SetLastError(ERROR_SUCCESS);
        return addObject(std::move(device));
    }
    for (const platform::UnitEntry& unit : device->topology->units)
        if (unit.claimed && !unit.deviceName.empty() && equalsIgnoringCase(unit.deviceName, name))
            return openClassDevice(device, unit, shareMode);
    return fail(ERROR_FILE_NOT_FOUND);
}

BOOL CloseHandle(HANDLE handle)
{
    using namespace platform::detail;
    // Handles the platform did not make are the system's (a thread, a file).
    if (operatingSystem() && !findObject(handle))
        return operatingSystem()->closeHandle(handle);
    if (!removeObject(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
