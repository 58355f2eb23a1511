// The supported drive and loader families. The value decides the property
// page and which commands a device runs; records keep it as a signed 32-bit
// number, so a value outside 1-10 can occur and means "no page".
#pragma once

#include <cstdint>

enum class DriveFamily : std::int32_t {
    None = 0,
    Travan8G = 1,
    Travan20G = 2,
    Travan40 = 3,
    Dds3 = 4,
    Dds4 = 5,
    Dat72 = 6,
    Lto1 = 7,
    Lto2 = 8,
    LtoLoader = 9,
    Lto2Loader = 10,
};

inline bool IsKnownFamily(DriveFamily family)
{
    const auto value = static_cast<std::int32_t>(family);
    return value >= 1 && value <= 10;
}

inline bool IsLoaderFamily(DriveFamily family)
{
    return family == DriveFamily::LtoLoader || family == DriveFamily::Lto2Loader;
}
