// The registry device map HKEY_LOCAL_MACHINE "HARDWARE\\DEVICEMAP\\Scsi", built from
// the hosts' ports and units. Values written are kept until the hosts change.
#include "objects.h"
#include "platform/hosts.h"
#include "system_calls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::detail::KernelObject;

// A registry value; data holds the bytes exactly as RegQueryValueExA returns them, so strings
// carry their terminating zero.
struct Value {
    std::string name;
    DWORD type;
    std::vector<std::uint8_t> data;
};

// One key. Children and values keep insertion order, which is the order RegEnumKeyExA reports, and
// lookups are linear and ignore case.
struct Node {
    std::string name;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<Value> values;

    Node* child(const std::string& childName);
    // Appends a child without checking for an existing one of the same name; addPort looks a
    // target key up before adding it.
    Node& add(std::string childName)
    {
        children.push_back(std::make_unique<Node>());
        children.back()->name = std::move(childName);
        return *children.back();
    }
    Value* value(const std::string& valueName);
    void setString(const std::string& valueName, const std::string& text)
    {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        values.push_back({valueName, REG_SZ, std::move(bytes)});
    }
};

// Compares byte by byte after tolower, so "scsi port 0" finds "Scsi Port 0".
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Node* Node::child(const std::string& childName)
{
    for (auto& c : children)
        if (sameName(c->name, childName))
            return c.get();
    return nullptr;
}

Value* Node::value(const std::string& valueName)
{
    for (Value& v : values)
        if (sameName(v.name, valueName))
            return &v;
    return nullptr;
}

// root stays null until first use, and the tree is rebuilt whenever the hosts' generation differs
// from the one stored here.
struct Registry {
    std::mutex mutex;
    unsigned generation = ~0u;
    std::shared_ptr<Node> root;  // HKEY_LOCAL_MACHINE
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::string peripheralTypeName(std::uint8_t type)
{
    // The low five bits of inquiry byte 0 are the peripheral device type, so the top three bits
    // are ignored: 0x25 gives CdRomPeripheral.
    switch (type & 0x1F) {
    case 0x00: return "DiskPeripheral";
    case 0x01: return "TapePeripheral";
    case 0x05: return "CdRomPeripheral";
    case 0x08: return "MediumChangerPeripheral";
    default: return "OtherPeripheral";
    }
}

// Vendor, product and revision as the port driver stores them: inquiry bytes 8-35.
std::string identifierOf(const std::vector<std::uint8_t>& inquiry)
{
    std::string text;
    // Reads no further than byte 35 and stops at the first zero; a 20-byte inquiry with no zero
    // gives twelve characters, bytes 8 to 19.
    for (size_t i = 8; i < std::min<size_t>(inquiry.size(), 36) && inquiry[i] != 0; ++i)
        text.push_back(char(inquiry[i]));
    return text;
}

void addUnit(Node& target, const platform::UnitEntry& u)
{
    Node& lun = target.add("Logical Unit Id " + std::to_string(u.address.lun));
    std::vector<std::uint8_t> inquiry = u.unit->bootInquiry();
    // Longer inquiries are cut to 36 bytes; shorter ones are kept as they are.
    inquiry.resize(std::min<size_t>(inquiry.size(), 36));
    lun.setString("Identifier", identifierOf(inquiry));
    // An empty inquiry is given type 0x1F, which maps to OtherPeripheral.
    lun.setString("Type", peripheralTypeName(inquiry.empty() ? 0x1F : inquiry[0]));
    lun.values.push_back({"InquiryData", REG_BINARY, inquiry});
    if (u.claimed && !u.deviceName.empty())
        lun.setString("DeviceName", u.deviceName);
}

void addPort(Node& scsi, const platform::Topology& t, const platform::PortInfo& port)
{
    Node& portKey = scsi.add("Scsi Port " + std::to_string(port.number));
    portKey.setString("Driver", port.driver);
    std::vector<const platform::UnitEntry*> units;
    // At least one bus, and enough to hold every unit found: busCount 0 with a unit on bus 2 gives
    // buses 0, 1 and 2, the first two holding only their Initiator Id key.
    int buses = std::max(port.busCount, 1);
    for (const platform::UnitEntry& u : t.units)
        if (u.address.port == port.number) {
            units.push_back(&u);
            buses = std::max(buses, u.address.bus + 1);
        }
    // Sorting by bus, target and LUN makes the Target Id and Logical Unit Id keys appear in
    // ascending order.
    std::sort(units.begin(), units.end(), [](auto* a, auto* b) {
        return std::tie(a->address.bus, a->address.target, a->address.lun) <
               std::tie(b->address.bus, b->address.target, b->address.lun);
    });
    for (int b = 0; b < buses; ++b) {
        Node& bus = portKey.add("Scsi Bus " + std::to_string(b));
        // A bus with no listed initiator ID gets 7.
        int initiator = size_t(b) < port.initiatorIds.size() ? port.initiatorIds[size_t(b)] : 7;
        bus.add("Initiator Id " + std::to_string(initiator));
        for (const platform::UnitEntry* u : units) {
            if (u->address.bus != b)
                continue;
            std::string targetName = "Target Id " + std::to_string(u->address.target);
            // Units sharing a target go under one Target Id key.
            Node* target = bus.child(targetName);
            addUnit(target ? *target : bus.add(targetName), *u);
        }
    }
}

std::shared_ptr<Node> buildDeviceMap(const platform::Topology& t)
{
    auto root = std::make_shared<Node>();
    Node& scsi = root->add("HARDWARE").add("DEVICEMAP").add("Scsi");
    // Ports are sorted on a copy, so the topology itself is left as it is; the returned root
    // stands for HKEY_LOCAL_MACHINE.
    std::vector<platform::PortInfo> ports = t.ports;
    std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
    for (const platform::PortInfo& port : ports)
        addPort(scsi, t, port);
    return root;
}

// The tree for the current hosts; the caller holds the registry lock.
std::shared_ptr<Node> currentRootLocked(Registry& r)
{
    auto t = platform::topology();
    // A rebuild replaces the tree, so values written with RegSetValueExA are lost; keys already
    // open keep the old tree through their own root.
    if (!r.root || r.generation != t->generation) {
        r.root = buildDeviceMap(*t);
        r.generation = t->generation;
    }
    return r.root;
}

struct KeyObject final : KernelObject {
    std::shared_ptr<Node> root;  // keeps the tree alive while the key is open
    // Points into the tree held by root and stays valid while root does.
    Node* node = nullptr;
    REGSAM access = 0;
};

// Resolves an open key; HKEY_LOCAL_MACHINE is always open with full access.
bool resolveKey(Registry& r, HKEY key, std::shared_ptr<Node>* root, Node** node, REGSAM* access)
{
    // Each use of HKEY_LOCAL_MACHINE first brings the tree up to date with the hosts.
    if (key == HKEY_LOCAL_MACHINE) {
        *root = currentRootLocked(r);
        *node = root->get();
        *access = KEY_ALL_ACCESS;
        return true;
    }
    auto k = platform::detail::findObjectAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    if (!k)
        return false;
    *root = k->root;
    *node = k->node;
    *access = k->access;
    return true;
}

// The node behind an open key that grants the needed access. The root keeps
// the tree alive while the caller uses the node.
LSTATUS keyWithAccess(Registry& r, HKEY key, REGSAM needed, std::shared_ptr<Node>* root, Node** node)
{
    REGSAM access;
    if (!resolveKey(r, key, root, node, &access))
        return ERROR_INVALID_HANDLE;
    // Access is granted when the key's rights share any bit with needed.
    return (access & needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

Node* walk(Node* from, const std::string& path)
{
    size_t start = 0;
    // Walks one backslash-separated part at a time; a missing part makes from null and ends the
    // walk, so "HARDWARE\\DEVICEMAP\\Scsi" from the root gives the Scsi node or null.
    while (from && start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        // Empty parts, from leading, trailing or doubled backslashes, are skipped.
        if (!part.empty())
            from = from->child(part);
        start = end + 1;
    }
    return from;
}

// The system's registry, for a key the platform did not open while the system answers.
const platform::detail::SystemCalls* systemFor(HKEY key)
{
    const auto* system = platform::detail::answeringSystem();
    // Null when no system answers or the key was opened here, so keys opened here stay with this
    // tree.
    if (!system || platform::detail::findObjectAs<KeyObject>(reinterpret_cast<HANDLE>(key)))
        return nullptr;
    return system;
}

}  // namespace

// Opens subKey under key and returns a new table handle sharing the tree; result is cleared first
// so that a failure leaves it null.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    if (const auto* system = systemFor(key))
        return system->regOpenKeyEx(key, subKey, options, desired, result);
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<Node> root;
    Node* node;
    REGSAM access;
    if (!resolveKey(r, key, &root, &node, &access))
        return ERROR_INVALID_HANDLE;
    // A null or empty subKey opens a second handle on the same node.
    Node* found = walk(node, subKey ? subKey : "");
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    auto object = std::make_shared<KeyObject>();
    object->root = root;
    object->node = found;
    // The access is kept as asked for and is checked only when the key is later used.
    object->access = desired;
    *result = reinterpret_cast<HKEY>(platform::detail::addObject(std::move(object)));
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPSTR className, LPDWORD classSize, PFILETIME lastWriteTime)
{
    if (const auto* system = systemFor(key))
        return system->regEnumKeyEx(key, index, name, nameSize, reserved, className, classSize,
                                    lastWriteTime);
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<Node> root;
    Node* node;
    if (LSTATUS status = keyWithAccess(r, key, KEY_ENUMERATE_SUB_KEYS, &root, &node); status != ERROR_SUCCESS)
        return status;
    // index counts children in insertion order; an index past the end ends the enumeration.
    if (index >= node->children.size())
        return ERROR_NO_MORE_ITEMS;
    const std::string& child = node->children[index]->name;
    // nameSize counts the terminator on entry but not on success: "Scsi Port 0" needs 12 and
    // leaves 11.
    if (child.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, child.c_str(), child.size() + 1);
    *nameSize = DWORD(child.size());
    // Keys have no class, so any class buffer gets an empty string and a zero length.
    if (className && classSize && *classSize > 0)
        className[0] = '\0';
    if (classSize)
        *classSize = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD dataSize)
{
    if (const auto* system = systemFor(key))
        return system->regQueryValueEx(key, valueName, reserved, type, data, dataSize);
    // data without dataSize is refused; dataSize without data asks only for the size.
    if (data != nullptr && dataSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<Node> root;
    Node* node;
    if (LSTATUS status = keyWithAccess(r, key, KEY_QUERY_VALUE, &root, &node); status != ERROR_SUCCESS)
        return status;
    const Value* v = node->value(valueName ? valueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    if (dataSize == nullptr)
        return ERROR_SUCCESS;
    const DWORD size = DWORD(v->data.size());
    // A buffer that is too small gets nothing copied but learns the size it needs.
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0)
        std::memcpy(data, v->data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize)
{
    if (const auto* system = systemFor(key))
        return system->regSetValueEx(key, valueName, reserved, type, data, dataSize);
    if (data == nullptr && dataSize > 0)
        return ERROR_INVALID_PARAMETER;
    // REG_DWORD data must be exactly four bytes.
    if (type == REG_DWORD && dataSize != sizeof(DWORD))
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<Node> root;
    Node* node;
    if (LSTATUS status = keyWithAccess(r, key, KEY_SET_VALUE, &root, &node); status != ERROR_SUCCESS)
        return status;
    // With data null and dataSize 0, the value becomes empty.
    std::vector<std::uint8_t> bytes(data, data + dataSize);
    // A string stored without its terminator would be read past its end later.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != 0))
        bytes.push_back(0);
    std::string name = valueName ? valueName : "";
    // An existing value of the same name, in any case, is replaced in place and keeps its stored
    // name and its position.
    if (Value* v = node->value(name)) {
        v->type = type;
        v->data = std::move(bytes);
    } else {
        node->values.push_back({name, type, std::move(bytes)});
    }
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (const auto* system = systemFor(key))
        return system->regCloseKey(key);
    // Predefined roots are not table objects, so closing them succeeds and does nothing.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    auto k = platform::detail::findObjectAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    // Removing the handle drops its share of the tree; a tree replaced by a rebuild is freed when
    // its last key closes.
    if (!k || !platform::detail::removeObject(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
