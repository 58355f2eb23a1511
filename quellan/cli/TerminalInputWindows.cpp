// The console's input buffer is signalled for every event, the mouse and focus
// changes too: only a key that types something counts as input, the rest is
// taken out of the buffer so the next wait does not end at once.
#include "cli/TerminalInput.h"

#include <io.h>

#include <iterator>

#include "platform/win32.h"

namespace {

bool TypedKeyPending(HANDLE console)
{
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!PeekConsoleInputA(console, records, DWORD(std::size(records)), &count)) {
        return true;  // let the read find out
    }
    for (DWORD i = 0; i < count; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0) {
            return true;
        }
    }
    ReadConsoleInputA(console, records, count, &count);
    return false;
}

}  // namespace

InputWait WaitForInput(std::FILE* in, int timeoutMs)
{
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        return InputWait::Ready;  // not a console: the read itself waits
    }
    switch (WaitForSingleObject(input, DWORD(timeoutMs))) {
    case WAIT_OBJECT_0: return TypedKeyPending(input) ? InputWait::Ready : InputWait::TimedOut;
    case WAIT_TIMEOUT: return InputWait::TimedOut;
    default: return InputWait::Failed;
    }
}
