/*
 * Keeps every kernel object of the process in one map keyed by handle value and guarded by one
 * mutex. addObject hands out a new key, and findObject shares the object it finds. removeObject
 * drops only the table's reference, so a caller still holding a found object keeps it alive.
 */
#include "objects.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace platform::detail {
namespace {

struct Table {
    std::mutex mutex;
    std::uintptr_t next = 0x1000;
    std::map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

Table& table()
{
    static Table t;
    return t;
}

}  // namespace

HANDLE addObject(std::shared_ptr<KernelObject> object)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Keys start at 0x1000 and grow by four per object, so the first three handles are 0x1000,
    // 0x1004 and 0x1008.
    std::uintptr_t key = t.next;
    t.next += 4;  // handle values are multiples of four, as on Windows
    t.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> findObject(HANDLE handle)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool removeObject(HANDLE handle)
{
    std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end())
        return false;
    doomed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace platform::detail
