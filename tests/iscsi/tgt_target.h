// A tgtd of the test's own: loopback portal on a free port, its own control
// socket, virtual tapes in a scratch folder. Stopped through tgtadm (tgtd
// ignores SIGTERM) when the object goes, whatever the test did.
#pragma once

#include <string>
#include <vector>

namespace tgt {

struct Tape {
    int lun;
    std::string vendor;
    std::string product;
    std::string revision;
    int megabytes = 64;
};

// The drives the suites put behind a target.
inline const Tape kLto2{1, "ORVANDEL", "ULTRIUM 2-SCSI", "1380"};
inline const Tape kDds4{2, "BELMARK", "QDK53 DDS4 DAT", "9028"};

class Target {
public:
    // Starts tgtd with one target holding the tapes; on failure ok() is false and
    // failure() says why.
    explicit Target(const std::vector<Tape>& tapes, const std::string& chapUser = "",
                    const std::string& chapPassword = "");
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    static constexpr const char* kIqn = "iqn.2024-01.test.local:tapes";
    // "iscsi://127.0.0.1:PORT/IQN" followed by suffix.
    std::string url(const std::string& suffix = "") const;
    // Runs tgtadm against this daemon; its exit status.
    int admin(const std::string& arguments) const;
    // Stops the daemon where it stands (SIGSTOP): connections stay open, nothing
    // is answered. thaw() lets it go on; the destructor thaws it first.
    void freeze();
    void thaw();

private:
    void stop();
    std::string folder_;
    int port_ = 0;
    int control_ = 0;  // tgtd's control socket number
    int pid_ = -1;
    std::string failure_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();

}  // namespace tgt
