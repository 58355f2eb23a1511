// Shared set-up for the profile and download tests: a private message
// catalog, a scratch directory, a process end that throws, and helpers to
// write files and read the log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "console/textutil.h"
#include "download/ihex.h"
#include "profile/profile.h"
#include "report/msg.h"
#include "report/report.h"
#include "support/fimbrel/tool_exit.h"
#include "support/platform/case_scratch.h"

// Texts for the catalog numbers these areas use; the wording is the tests' own.
inline const char* test_catalog_text()
{
    return "20 \"1.08.20\"\n"
           "2041 \"%s\"\n"
           "2042 \"System error %d: %s\"\n"
           "2102 \"No such file or directory\"\n"
           "2305 \"not found\"\n"
           "230c \"several\"\n"
           "230d \"pattern too long\"\n"
           "230f \"unbalanced brace\"\n"
           "2313 \"unknown device type\"\n"
           "2314 \"nothing after the device type\"\n"
           "2315 \"end of file before a record\"\n"
           "2317 \"bad byte count\"\n"
           "2318 \"bad address\"\n"
           "2319 \"bad record type\"\n"
           "231a \"bad data byte\"\n"
           "231b \"bad checksum byte\"\n"
           "231c \"characters after the checksum\"\n"
           "231d \"checksum mismatch\"\n"
           "231e \"address not contiguous\"\n"
           "231f \"end record with data\"\n"
           "2320 \"segment record not 2 bytes long\"\n"
           "2321 \"unsupported record type\"\n"
           "23ff \"program error\"\n"
           "3000 \"%s error: \"\n"
           "8140 \"\\\"%s\\\": cannot open: %s\"\n"
           "8142 \"\\\"%s\\\": read error: %s\"\n"
           "8150 \"\\\"%s\\\" line %ld: record error: %s\"\n"
           "8160 \"\\\"%s\\\" line %ld: sequence error: %s\"\n"
           "8170 \"\\\"%s\\\": bad signature\"\n"
           "8180 \"\\\"%s\\\": size %ld breaks the size rules\"\n"
           "8190 \"\\\"%s\\\": size %ld, need %ld\"\n"
           "8210 \"Needs the DOS build\"\n"
           "8220 \"Needs the DOS build (NT)\"\n"
           "8200 \"no memory for %ld KiB\"\n";
}

class FimbrelTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path saved_cwd;

    void SetUp() override
    {
        saved_cwd = std::filesystem::current_path();
        dir = fake::caseScratchPath("fimbrel_");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        state_reset_all();
        set_exit_handler(throw_tool_exit);
        std::string catalog = write("fimbrel.msg", test_catalog_text());
        msg_load(catalog.c_str());
    }

    void TearDown() override
    {
        std::filesystem::current_path(saved_cwd);
        state_reset_all();
        set_exit_handler(nullptr);
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::string write(const std::string& name, const std::string& content)
    {
        std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Uses `content` as the profile named with -i.
    void use_profile(const std::string& content)
    {
        std::string p = write("fimbrel.ini", content);
        copy_profile_option(p);
    }

    static void copy_profile_option(const std::string& p)
    {
        std::snprintf(tool_options.profile_file, sizeof tool_options.profile_file, "%s", p.c_str());
    }

    // Opens a log in the scratch directory and returns its path.
    std::string start_log()
    {
        static std::string name;
        name = path("run.log");
        tool_options.log_file = name.c_str();
        log_set_file(name.c_str());
        return name;
    }

    std::string log_text()
    {
        log_close();
        return read(path("run.log"));
    }
};

// What a fatal report printed on its way out, with blanks and line breaks
// removed (the report is word-wrapped for the console).
inline std::string exit_output;

inline std::string squeeze(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// Runs `body` and returns the exit code it ended with, or -1 when it returned.
template <typename F>
int exit_code_of(F&& body)
{
    int code = -1;
    testing::internal::CaptureStdout();
    try {
        body();
    } catch (const tool_exit_thrown& e) {
        code = e.code;
    }
    exit_output = squeeze(testing::internal::GetCapturedStdout());
    return code;
}
