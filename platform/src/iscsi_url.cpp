#include "iscsi_url.h"

#include "platform/hosts.h"

#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

constexpr char kScheme[] = "iscsi://";
constexpr int kDefaultPort = 3260;

// True for one to five decimal digits. The length cap keeps atoi within int, so "123456" is
// refused here instead of overflowing; callers do their own range checks.
bool allDigits(const std::string& s)
{
    if (s.empty() || s.size() > 5)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Gives 0 to 15 for a hex digit in either case, and -1 for any other character.
int hexValue(char c)
{
    if (std::isdigit(static_cast<unsigned char>(c)))
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes, so that a password may hold ':', '@' or '/'.
std::string percentDecoded(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after '%'. A lone or malformed '%' is copied as it
        // stands, so "%4" stays "%4" while "%41" becomes "A".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<IscsiUrl> parseIscsiUrl(const std::string& text, std::string* error)
{
    IscsiUrl url;
    if (text.rfind(kScheme, 0) != 0) {
        *error = "iscsi:" + shownHostEntries(text) + ": expected iscsi://HOST[:PORT]/IQN[/LUN]";
        return std::nullopt;
    }
    // sizeof counts the terminating NUL, so subtracting 1 skips exactly the eight characters of
    // the scheme.
    std::string rest = text.substr(sizeof kScheme - 1);
    // The user-info ends at the last '@': no host, IQN or LUN holds one, and so a
    // password with an unescaped '/' is never taken for the path (and shown).
    size_t at = rest.rfind('@');
    std::string userInfo = at == std::string::npos ? std::string() : rest.substr(0, at);
    rest = at == std::string::npos ? rest : rest.substr(at + 1);
    size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    url.shown = kScheme + hostPort + (slash == std::string::npos ? "" : "/" + path);
    auto fail = [&](const std::string& why) {
        *error = "iscsi:" + url.shown + ": " + why;
        return std::nullopt;
    };

    std::string host = hostPort;
    std::string port;
    if (!hostPort.empty() && hostPort[0] == '[') {  // [IPv6]:port
        size_t close = hostPort.find(']');
        if (close == std::string::npos)
            return fail("unclosed '[' in the host");
        host = hostPort.substr(0, close + 1);
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':')
                return fail("expected ':' and a port after the host");
            port = hostPort.substr(close + 2);
        }
    } else if (size_t colon = hostPort.rfind(':'); colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty() || host == "[]")
        return fail("no host");
    int portNumber = kDefaultPort;
    // A colon with nothing after it, as in "host:", still demands a valid port, so it fails here
    // instead of falling back to 3260.
    if (hostPort.find(':') != std::string::npos || !port.empty()) {
        if (!allDigits(port) || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
            return fail("the port must be a number from 1 to 65535");
        portNumber = std::atoi(port.c_str());
    }
    url.portal = host + ":" + std::to_string(portNumber);

    size_t lunSlash = path.find('/');
    url.target = path.substr(0, lunSlash);
    if (url.target.empty())
        return fail("no target name (IQN) after the host");
    if (lunSlash != std::string::npos) {
        std::string lun = path.substr(lunSlash + 1);
        // With no LUN segment, lun stays -1. A trailing '/' gives an empty LUN, which allDigits
        // refuses.
        if (!allDigits(lun) || std::atoi(lun.c_str()) > 255)
            return fail("the LUN must be a number from 0 to 255");
        url.lun = std::atoi(lun.c_str());
    }

    // The split is at the first ':', so the user cannot hold a raw ':' but the password can.
    // Decoding after the split lets %3A put a ':' into the user.
    size_t colon = userInfo.find(':');
    url.user = percentDecoded(userInfo.substr(0, colon));
    url.password = colon == std::string::npos ? std::string() : percentDecoded(userInfo.substr(colon + 1));
    // Each credential falls back to its own variable, so a URL that names only a user still takes
    // ISCSI_PASSWORD.
    if (url.user.empty())
        url.user = fromEnvironment("ISCSI_USER");
    if (url.password.empty())
        url.password = fromEnvironment("ISCSI_PASSWORD");
    return url;
}

}  // namespace platform
