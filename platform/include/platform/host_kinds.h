// The kinds of host a SCSI_HOSTS entry can name, each with the factory that
// builds it. Kinds register themselves (the emulated host from the emulator),
// so the host loader knows none of them by name.
#pragma once

#include "platform/host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Builds a host from the text after "kind:" (empty for a kind without one).
// On failure returns nullptr and puts a one-line reason in *error.
using HostFactory = std::function<std::unique_ptr<Host>(const std::string& argument, std::string* error)>;

struct HostKind {
    std::string name;          // the word before ':' in SCSI_HOSTS, e.g. "iscsi"
    std::string usage;         // how an entry is written, e.g. "iscsi:URL"
    bool takesArgument = false;
    HostFactory make;
};

// Adds a kind to the table; returns true so that a static can hold the result.
bool registerHostKind(HostKind kind);
// The kind registered under name, or nullptr.
const HostKind* findHostKind(const std::string& name);
// Every registered kind, in the order they were registered.
std::vector<HostKind> hostKinds();

}  // namespace platform
