// Firmware states: which profile section a device matches and how its
// firmware compares with the image that section brings.
#pragma once

struct tapedev;

enum : int {
    FW_NONE = 0,
    FW_UNRECOGNIZED = 1,
    FW_INACCESSIBLE = 2,
    FW_IN_USE = 3,
    FW_IGNORED = 4,
    FW_CURRENT = 5,
    FW_NEWER = 6,
    FW_NEEDS_DOS = 7,
    FW_NEEDS_ALTERNATE = 8,
    FW_OUT_OF_DATE = 9,
    FW_STATE_COUNT = 10,
};

enum : int { OUTCOME_COUNT = 5 };

// Identities of drives that answer no vital product data page.
extern const char* const no_vpd_pattern;

// -1 the device is older than the image, 0 the same, 1 newer; fills the new version.
int autoupdate_compare(tapedev* dev);
// One match trace line; data nullptr means the device gave no data.
void scsienum_trace(const char* key, const char* value, const char* data, int result);
const char* fw_state_name(int state);
const char* update_outcome_name(int outcome);
// Forgets the names read from the catalog (tests).
void fwstate_reset();
