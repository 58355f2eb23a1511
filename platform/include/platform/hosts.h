// The hosts a process uses, chosen once from the environment:
//   SCSI_HOSTS     entries separated by ';':
//                    emulated:PATH  an emulated device set described by the file PATH
//                    linux          the machine's own devices
//                    iscsi:URL      an iSCSI target
//                  unset means "linux"; on Windows it means no hosts: the system
//                  answers devices, the registry and libraries itself.
// Ports of all hosts are numbered together, in the order the hosts are listed.
#pragma once

#include "platform/host.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// What the process sees: every port and unit, with process-wide port numbers.
struct Topology {
    std::vector<PortInfo> ports;
    std::vector<UnitEntry> units;
    unsigned generation = 0;  // changes whenever the hosts are replaced

    const PortInfo* findPort(int number) const;
    const UnitEntry* findUnit(const UnitAddress& address) const;
};

// The current topology; the first call loads the hosts from SCSI_HOSTS.
std::shared_ptr<const Topology> topology();

// Whether SCSI_HOSTS is set (even to nothing) or a test installed hosts: the hosts,
// not the system, then answer every device name, registry key and library.
bool hostsNamed();
// Whether the hosts answer at all: always on Linux; on Windows only while they
// are named, as otherwise the system answers.
bool hostsAnswer();

// Problems met while loading SCSI_HOSTS, one line each (also written to stderr once).
std::vector<std::string> hostLoadErrors();

// One entry of SCSI_HOSTS, parsed.
struct HostRequest {
    std::string kind;      // a registered host kind (platform/host_kinds.h)
    std::string argument;  // the text after "kind:", such as a path or URL
};
// Parses a SCSI_HOSTS value; an entry it cannot read adds a line to *errors.
std::vector<HostRequest> parseHostRequests(const std::string& value, std::vector<std::string>* errors);

// A SCSI_HOSTS value (or one entry of it) as messages show it: the password of
// every USER:PASSWORD@ user-info replaced by "****".
std::string shownHostEntries(const std::string& value);

// Replaces the hosts of the process (tests). The registry device map is rebuilt.
void setHostsForTesting(std::vector<std::shared_ptr<Host>> hosts);
// Forgets installed hosts so that the next use reads SCSI_HOSTS again (tests).
void resetHostsForTesting();

}  // namespace platform
