// A small program for the terminal tests: opens the full-screen interface
// on whatever terminal it runs on, writes into the main window, reads two
// keys and reports their codes after leaving the full screen.
#include <cstdio>
#include <cstring>

#include "base/tool_state.h"
#include "console/screen.h"
#include "report/report.h"
#include "screens/main_screen.h"

int main()
{
    std::strcpy(tool_frame.banner, "PROBE BANNER");
    screen_install_exit_hooks();
    if (screen_begin() < 0)
        return 3;
    int full_screen = screen.screen_mode;
    out_printf("window text\n");
    int first = key_wait();
    int second = key_wait();
    screen_end();
    std::printf("full=%d keys=%x,%x restored=%d\n", full_screen, static_cast<unsigned>(first),
                static_cast<unsigned>(second), screen.screen_mode == 0);
    return 0;
}
