// Shared helpers for the update tool's frame tests: a clean process-wide
// state per test, an exit handler that throws, temporary catalogs and
// captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/fimbrel/tool_exit.h"

class frame_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text as a catalog in a temporary file and returns its path.
    std::string write_file(const std::string& name, const std::string& text);
    // Loads a catalog (as "test.msg" in the current directory, which is
    // temp_dir during a test); false when loading ended the program (code kept).
    bool load_catalog(const std::string& text, int* exit_code = nullptr);
    std::string temp_dir;
    std::string saved_cwd;
};

// Error reports wrap at 76 columns; this joins their lines again.
inline std::string unwrapped(std::string text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n')
            text[i] = ' ';
    }
    return text;
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captured_stdout(F f)
{
    ::testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    return ::testing::internal::GetCapturedStdout();
}

// The exit code with which f ended the program, or -1 when it returned.
template <class F>
int exit_code_of(F f)
{
    try {
        f();
    } catch (const tool_exit_thrown& e) {
        return e.code;
    }
    return -1;
}
