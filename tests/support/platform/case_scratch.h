// A path in the temporary folder of the running case's own, for its scratch
// files: PREFIX, the case's name, the process id. A parameterised case's name
// holds a '/', which would put the path one folder down and leave the upper
// one behind when the case removes its own: it becomes '_'.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fake {

inline std::filesystem::path caseScratchPath(const std::string& prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::temp_directory_path() / (prefix + name + "_" + std::to_string(::getpid()));
}

}  // namespace fake
