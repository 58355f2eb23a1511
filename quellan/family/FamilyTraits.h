// What each drive family is and does, one row per family. Code asks the row
// instead of comparing family values, so a new family is a new row here (and
// its identification rule, page and upgrade checks where those differ).
#pragma once

#include <cstdint>

#include "family/DriveFamily.h"

struct DriveFamilyTraits {
    DriveFamily family;
    const char* name;
    bool isLoader;              // a loader: no tape tests, self test through INITIALIZE ELEMENT STATUS
    bool isTravan;              // a Travan drive: checks its cartridge before writing
    bool isLtoDrive;            // an LTO drive: parks its arm, reports two more sense bytes
    bool unloadsBeforeUpgrade;  // the tape comes out before new firmware goes in
    std::uint32_t defaultTestSizeMb;  // when the operator asks for less than 5 MB
};

inline constexpr DriveFamilyTraits kDriveFamilyTraits[] = {
    // family                  name            loader travan lto    unload test MB
    {DriveFamily::Travan8G, "Travan 8 GB", false, true, false, false, 5},
    {DriveFamily::Travan20G, "Travan 20 GB", false, true, false, false, 5},
    {DriveFamily::Travan40, "Travan 40", false, true, false, true, 5},
    {DriveFamily::Dds3, "DDS3", false, false, false, true, 20},
    {DriveFamily::Dds4, "DDS4", false, false, false, true, 20},
    {DriveFamily::Dat72, "DAT 72", false, false, false, true, 20},
    {DriveFamily::Lto1, "LTO 1", false, false, true, true, 200},
    {DriveFamily::Lto2, "LTO 2", false, false, true, true, 200},
    {DriveFamily::LtoLoader, "LTO loader", true, false, false, false, 5},
    {DriveFamily::Lto2Loader, "LTO 2 loader", true, false, false, false, 5},
};

// Null for a value that names no family (records may hold any number).
inline const DriveFamilyTraits* FindFamilyTraits(DriveFamily family)
{
    for (const DriveFamilyTraits& row : kDriveFamilyTraits) {
        if (row.family == family) {
            return &row;
        }
    }
    return nullptr;
}

// The row of a known family, or an all-false row for any other value.
inline const DriveFamilyTraits& FamilyTraitsOf(DriveFamily family)
{
    static constexpr DriveFamilyTraits kUnknown{DriveFamily::None, "", false, false, false, false, 5};
    const DriveFamilyTraits* row = FindFamilyTraits(family);
    return row != nullptr ? *row : kUnknown;
}

inline bool IsKnownFamily(DriveFamily family) { return FindFamilyTraits(family) != nullptr; }
inline bool IsLoaderFamily(DriveFamily family) { return FamilyTraitsOf(family).isLoader; }
