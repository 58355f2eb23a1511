/*
 * Turns Windows console input records into the key bytes the console's own reader gives, one byte
 * per call. console_read_byte waits on the input handle for the time left and reads one record at
 * a time. It skips events that are not keys, key releases and lone modifiers. An extended key
 * gives two bytes: the second is parked in pending_byte and returned by the next call before any
 * wait.
 */
#include "console/console_keys_windows.h"

namespace {

// The second byte still owed from the last extended key, or CONSOLE_NO_BYTE when none is owed; it
// is shared by all callers, whatever handle they pass.
int pending_byte = CONSOLE_NO_BYTE;

bool is_modifier(WORD virtual_key)
{
    switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS: return true;
    default: return false;
    }
}

// The bytes of one key press: the first returned, the second (or none) in
// *second. A key release or a modifier on its own gives 0 and none.
int key_bytes(const KEY_EVENT_RECORD& key, int* second)
{
    *second = CONSOLE_NO_BYTE;
    if (!key.bKeyDown || is_modifier(key.wVirtualKeyCode))
        return 0;
    const auto ch = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (ch != 0)
        return ch;
    if (key.wVirtualScanCode == 0)
        return 0;
    *second = key.wVirtualScanCode & 0xFF;
    // A grey key gives 0xE0 then its scan code; any other key without a character gives 0 then the
    // code.
    return (key.dwControlKeyState & ENHANCED_KEY) ? 0xE0 : 0x00;
}

DWORD remaining_ms(int timeout_ms, ULONGLONG start)
{
    if (timeout_ms < 0)
        return INFINITE;
    const ULONGLONG spent = GetTickCount64() - start;
    // Example: a 100 ms timeout with 130 ms already spent gives 0, so the wait only polls; a
    // negative timeout waits without limit.
    return spent >= ULONGLONG(timeout_ms) ? 0 : DWORD(ULONGLONG(timeout_ms) - spent);
}

}  // namespace

int console_read_byte(HANDLE input, int timeout_ms)
{
    if (pending_byte != CONSOLE_NO_BYTE) {
        const int b = pending_byte;
        pending_byte = CONSOLE_NO_BYTE;
        return b;
    }
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The time left is measured from the first wait, so skipped records do not stretch the
        // timeout.
        const DWORD wait = WaitForSingleObject(input, remaining_ms(timeout_ms, start));
        if (wait == WAIT_TIMEOUT)
            return CONSOLE_NO_BYTE;
        if (wait != WAIT_OBJECT_0)
            return CONSOLE_END;
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputA(input, &record, 1, &count))
            return CONSOLE_END;
        if (count == 1 && record.EventType == KEY_EVENT) {
            int second = CONSOLE_NO_BYTE;
            const int first = key_bytes(record.Event.KeyEvent, &second);
            if (first != 0 || second != CONSOLE_NO_BYTE) {
                pending_byte = second;
                return first;
            }
        }
    }
}
