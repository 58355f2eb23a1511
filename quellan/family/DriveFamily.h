// The supported drive and loader families. Records keep the value as a signed
// 32-bit number, so a value that names no family can occur and means "no
// page". What a family does is in its row of family/FamilyTraits.h.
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
