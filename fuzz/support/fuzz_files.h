// Scratch files for readers that take a path: one per process and name, in
// memory-backed /dev/shm where there is one, rewritten for every input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline std::string ScratchPath(const std::string& name)
{
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/qf-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

// Writes the bytes to the scratch file `name`; its path.
inline std::string WriteScratch(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::string path = ScratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return path;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

// The program's console output is of no use to the fuzzer and costs time.
inline void SilenceStdout()
{
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    static_cast<void>(null);
}

}  // namespace fuzz
