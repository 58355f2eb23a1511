// The shipped device set that puts every firmware state on the table, and
// its profile; tests copy them into their scratch directories.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string read_data_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline const std::string states_device_set = read_data_file(STATES_DEVICES);
inline const std::string states_profile = read_data_file(STATES_PROFILE);
