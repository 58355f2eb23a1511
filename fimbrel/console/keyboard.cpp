/*
 * Turns the backend's raw bytes into key codes: a 0 or 0xE0 lead byte joins the byte after it as
 * 0x100 plus that byte, carriage return becomes KC_ENTER and end of input becomes KC_EOF.
 * key_drain stops at KC_NONE or KC_EOF. key_get empties the queued keys, then waits for a fresh
 * one.
 */
#include "console/backends.h"
#include "console/screen.h"

namespace {

constexpr int NO_KEY = -1;
constexpr int END_OF_INPUT = -2;

int decode_key(screen_backend& keyboard, int first)
{
    if (first == END_OF_INPUT)
        return KC_EOF;
    if (first == 0 || first == 0xE0) {
        int second = keyboard.read_byte(true);
        return second < 0 ? KC_EOF : 0x100 + second;
    }
    return first == 13 ? KC_ENTER : first;
}

}  // namespace

screen_backend& keyboard_backend()
{
    if (screen.screen_mode && screen.backend)
        return *screen.backend;
    if (screen.forced)
        return *screen.forced;
    return line_backend();
}

int key_poll()
{
    screen_backend& keyboard = keyboard_backend();
    int first = keyboard.read_byte(false);
    return first == NO_KEY ? KC_NONE : decode_key(keyboard, first);
}

void key_drain()
{
    while (key_poll() > 0) {
    }
}

int key_wait()
{
    screen_backend& keyboard = keyboard_backend();
    for (;;) {
        int first = keyboard.read_byte(true);
        if (first != NO_KEY)
            return decode_key(keyboard, first);
    }
}

int key_get()
{
    key_drain();
    return key_wait();
}
