// Handles of this layer: each HANDLE names one kernel object kept in a process table,
// so that a stale or foreign handle is refused instead of followed.
#pragma once

#include "platform/win32.h"

#include <memory>

namespace platform::detail {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE addObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> findObject(HANDLE handle);
// Removes the handle; the object lives on while someone still uses it.
bool removeObject(HANDLE handle);

template <class T>
std::shared_ptr<T> findObjectAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(findObject(handle));
}

}  // namespace platform::detail
