// Which devices the diagnostics serve: the acceptance filter on standard
// inquiry data and the rules that give a supported device its family and
// capability flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "family/DriveFamily.h"

struct FamilyTraits {
    DriveFamily family = DriveFamily::None;
    bool isScsi = false;
    bool canRetension = false;
    bool hasCompression = false;
};

// Older drives known by exact identity: vendor, one space and product.
struct IdentificationRow {
    const char* identity;
    const char* revisionPattern;
    FamilyTraits traits;
};

extern const std::array<IdentificationRow, 13> IdentificationTable;

// Standard inquiry data as the device returned it; bytes past length read as zero.
bool IsSupportedInquiry(const std::uint8_t* data, std::size_t length, bool allowChangers);
// False when the device is not supported; traits are then left alone.
bool Identify(const std::uint8_t* data, std::size_t length, FamilyTraits* traits);
