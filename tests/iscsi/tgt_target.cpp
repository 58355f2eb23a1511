#include "tgt_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tgt {
namespace {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool waitForExit(int pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

Target::Target(const std::vector<Tape>& tapes, const std::string& chapUser, const std::string& chapPassword)
{
    char folder[] = "/tmp/tgt-test-XXXXXX";
    if (!mkdtemp(folder)) {
        failure_ = "cannot create a scratch folder";
        return;
    }
    folder_ = folder;
    port_ = freeLoopbackPort();
    // tgtd takes control numbers below 32768; take one whose socket is not in use.
    for (control_ = 1000 + port_ % 30000; access(("/var/run/tgtd/socket." + std::to_string(control_)).c_str(), F_OK) == 0;)
        control_ = 1000 + (control_ + 7) % 30000;
    const std::string log = folder_ + "/tgtd.log";
    pid_ = fork();
    if (pid_ == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setpgid(0, 0);
        std::string portal = "portal=127.0.0.1:" + std::to_string(port_);
        std::string control = std::to_string(control_);
        execlp("tgtd", "tgtd", "-f", "--iscsi", portal.c_str(), "-C", control.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (pid_ < 0) {
        failure_ = "cannot fork for tgtd";
        return;
    }
    // The control socket answers once tgtd is up.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "tgtd exited at start (is tgt installed, and are we root?): " + fileText(log);
            return;
        }
        up = admin("--mode system --op show") == 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
        failure_ = "tgtd did not answer on its control socket: " + fileText(log);
        return;
    }
    auto step = [&](const std::string& what, const std::string& command) {
        if (failure_.empty() && std::system(command.c_str()) != 0)
            failure_ = what + " failed: " + command;
    };
    if (admin("--lld iscsi --mode target --op new --tid 1 -T " + std::string(kIqn)) != 0)
        failure_ = "tgtadm could not create the target";
    for (const Tape& t : tapes) {
        const std::string file = folder_ + "/tape" + std::to_string(t.lun);
        step("tgtimg", "tgtimg --op new --device-type tape --barcode T" + std::to_string(t.lun) +
                           " --size " + std::to_string(t.megabytes) + " --type data --file " + file +
                           " >/dev/null 2>&1");
        if (failure_.empty() &&
            (admin("--lld iscsi --mode logicalunit --op new --tid 1 --lun " + std::to_string(t.lun) +
                   " --bstype ssc --device-type tape -b " + file) != 0 ||
             admin("--lld iscsi --mode logicalunit --op update --tid 1 --lun " + std::to_string(t.lun) +
                   " --params " + shellQuoted("vendor_id=" + t.vendor + ",product_id=" + t.product +
                                              ",product_rev=" + t.revision)) != 0))
            failure_ = "tgtadm could not add the tape at LUN " + std::to_string(t.lun);
    }
    if (failure_.empty() && !chapUser.empty() &&
        (admin("--lld iscsi --mode account --op new --user " + shellQuoted(chapUser) + " --password " +
               shellQuoted(chapPassword)) != 0 ||
         admin("--lld iscsi --mode account --op bind --tid 1 --user " + shellQuoted(chapUser)) != 0))
        failure_ = "tgtadm could not set up the CHAP account";
    if (failure_.empty() && admin("--lld iscsi --mode target --op bind --tid 1 -I ALL") != 0)
        failure_ = "tgtadm could not open the target to initiators";
}

Target::~Target() { stop(); }

std::string Target::url(const std::string& suffix) const
{
    return "iscsi://127.0.0.1:" + std::to_string(port_) + "/" + kIqn + suffix;
}

int Target::admin(const std::string& arguments) const
{
    std::string command = "tgtadm -C " + std::to_string(control_) + " " + arguments + " >/dev/null 2>&1";
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void Target::freeze()
{
    if (pid_ > 0)
        kill(pid_, SIGSTOP);  // only this test's own daemon, by its id
}

void Target::thaw()
{
    if (pid_ > 0)
        kill(pid_, SIGCONT);
}

void Target::stop()
{
    if (pid_ > 0) {
        thaw();
        // tgtd leaves only when it holds no target.
        admin("--mode system --op update --name State -v offline");
        admin("--lld iscsi --mode target --op delete --force --tid 1");
        admin("--mode system --op delete");
        if (!waitForExit(pid_, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);  // only this test's own daemon, by its id
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!folder_.empty())
        std::system(("rm -rf " + shellQuoted(folder_)).c_str());
}

}  // namespace tgt
