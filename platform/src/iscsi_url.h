// The URL of an iSCSI host entry: iscsi://[USER[:PASSWORD]@]HOST[:PORT]/IQN[/LUN].
#pragma once

#include <optional>
#include <string>

namespace platform {

struct IscsiUrl {
    std::string portal;    // "host:port", as libiscsi takes it
    std::string target;    // the target's IQN
    int lun = -1;          // -1: every LUN the target reports
    std::string user;      // CHAP, from the URL or ISCSI_USER / ISCSI_PASSWORD
    std::string password;
    std::string shown;     // the URL without its user-info, safe for messages
};

// Parses text; on failure returns nothing and puts a reason (never the
// password) in *error.
std::optional<IscsiUrl> parseIscsiUrl(const std::string& text, std::string* error);

}  // namespace platform
