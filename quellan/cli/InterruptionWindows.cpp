// The console's stop events, taken by a handler the system runs on a thread of
// its own: the drive work is never cut short by them either.
#include "cli/Interruption.h"

#include <csignal>

#include "platform/win32.h"

namespace {

// The watch the console handler reports to; one per process.
std::atomic<InterruptionWatch*> current{nullptr};

// The signal each console event stands for, as the Linux build names them.
int SignalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return SIGINT;
    default: return SIGTERM;  // the console closed, the user logged off, the system shuts down
    }
}

}  // namespace

struct InterruptionWatch::Watcher {
    static void Report(InterruptionWatch& watch, DWORD event) { watch.Take(SignalOf(event)); }

    static BOOL WINAPI Handle(DWORD event)
    {
        InterruptionWatch* watch = current.load();
        if (watch == nullptr) {
            return FALSE;  // the system's own handling: the process ends
        }
        Report(*watch, event);
        return TRUE;
    }
};

InterruptionWatch::InterruptionWatch()
{
    current.store(this);
    SetConsoleCtrlHandler(&Watcher::Handle, TRUE);
}

InterruptionWatch::~InterruptionWatch()
{
    SetConsoleCtrlHandler(&Watcher::Handle, FALSE);
    current.store(nullptr);
}
