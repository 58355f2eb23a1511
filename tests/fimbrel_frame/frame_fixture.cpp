/*
 * Implements frame_test. Each test runs inside its own new directory under /tmp, with tool,
 * report, message and screen state reset and an exit handler that throws. TearDown closes the
 * screen, clears that state, returns to the earlier directory and deletes the temporary one.
 */
#include "frame_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/tool_state.h"
#include "console/screen.h"
#include "report/msg.h"
#include "report/report.h"

void frame_test::SetUp()
{
    char pattern[] = "/tmp/fimbrel_frame_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_dir = pattern;
    // Relative names keep report lines short enough not to wrap.
    saved_cwd = std::filesystem::current_path().string();
    // TearDown switches back to saved_cwd before remove_all deletes this directory.
    std::filesystem::current_path(temp_dir);
    tool_state_reset();
    report_reset();
    msg_reset();
    screen_use_backend(nullptr);
    screen_reset();
    // With this handler, code that would end the program throws instead, and exit_code_of turns
    // that into the exit code.
    set_exit_handler(throw_tool_exit);
}

void frame_test::TearDown()
{
    // The screen is ended before its backend is cleared, so a test that leaves the screen open
    // still has its backend released.
    screen_end();
    screen_use_backend(nullptr);
    msg_reset();
    report_reset();
    set_exit_handler(nullptr);
    std::filesystem::current_path(saved_cwd);
    std::filesystem::remove_all(temp_dir);
}

std::string frame_test::write_file(const std::string& name, const std::string& text)
{
    std::string path = temp_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

bool frame_test::load_catalog(const std::string& text, int* exit_code)
{
    write_file("test.msg", text);
    // exit_code_of gives -1 only when msg_load returned, so true means the catalog loaded without
    // ending the program.
    int code = exit_code_of([&] { msg_load("test.msg"); });
    if (exit_code)
        *exit_code = code;
    return code == -1;
}
