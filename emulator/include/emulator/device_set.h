// An emulated device set: a host whose units are emulated tape drives and
// changers, described by a plain text file.
#pragma once

#include "platform/host.h"

#include <memory>
#include <string>

namespace emu {

// Loads the device set described by the file at path. On failure returns
// nullptr and puts a one-line reason (with the file name and line number
// where it applies) in *error.
std::unique_ptr<platform::Host> loadDeviceSet(const std::string& path, std::string* error);

}  // namespace emu
