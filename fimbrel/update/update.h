// Sending firmware to one device: the write mode of the download, the wait
// for a stable device, the preparation commands and the whole automatic
// update of one device.
#pragma once

#include <climits>

struct tapedev;
struct updatealg;

// UpdateSeconds of 0 or less.
inline constexpr int UPDATE_SECONDS_UNLIMITED = INT_MAX;
// What an unlimited time-out becomes for a command, and for the final delay
// and the time estimate.
inline constexpr int UNLIMITED_COMMAND_SECONDS = 3600;
inline constexpr int UNLIMITED_DELAY_SECONDS = 600;

struct update_state_record {
    int autoupdate_running;    // a failed transfer makes the exit code 1
};
extern update_state_record update_state;
void update_reset();

// Sends the image at `path` (`size` bytes, found by download in DNL_SIZE) to
// `device` as `row` cuts it, waits the final delay; the bytes read, or -1
// with the error pending. Its first WRITE BUFFER starts holding interrupts;
// the hold lasts until the update calls update_release_interrupts.
long download_write(tapedev* device, const updatealg* row, const char* path, long size, int seconds, int bufid);

// Ends the interrupt hold after an update's last step, whether the update
// succeeded or not. A signal that came meanwhile is logged under `routine`,
// the pending report shown, the interruption reported, and the program ends
// (exit 5); without one, or without a hold, nothing happens.
void update_release_interrupts(const char* routine);

// 0 once the device is ready (or assumed so), -1 with the error pending.
int waitstable(tapedev* dev);

// Runs the preparation commands (nullptr or empty: the default for the
// device type); with query set, sends nothing and says whether any of them
// unloads or initialises. Runs return 0.
int update_prepare(tapedev* dev, int query, const char* const* commands);

// The UpdateFlags of the current section.
struct update_flags {
    bool lun0;           // 'Z'
    int changer_marks;   // 'c', counted only when the walk found a changer
};
update_flags update_flags_read();

struct devsection;
// The row UpdateAlgorithm of the current section names; nullptr reported.
const updatealg* update_section_algorithm(const devsection* section);
// The device that takes the download, opened: the device itself, or with
// 'Z' logical unit 0 of its target. nullptr reported.
tapedev* update_download_device(tapedev* dev, const update_flags& flags);
// The identity the device reports after the download (with one 'c' the
// expected version is taken as it is); 0, or -1 reported.
int update_read_identity(tapedev* dev, const update_flags& flags, const char* routine);

// The settings of the current section that the download takes.
struct update_settings {
    const char* prepare[10];   // nullptr-terminated; nullptr first = the default
    char prepare_text[256];
    int seconds;               // UpdateSeconds; UPDATE_SECONDS_UNLIMITED for none
    int bufid;                 // WriteBufferID, -1 = the row's
};
void update_settings_read(const updatealg* row, update_settings* settings);

// 2 for the one drive whose old firmware must be replaced twice, else 1.
int update_download_count(const tapedev* dev, const updatealg* row, const char* routine);
// Minutes the operator is told to wait.
int update_minutes(int downloads, int seconds);

// Writes the image `downloads` times, each followed by three TEST UNIT READY;
// 0 or -1.
int update_send(tapedev* target, tapedev* dev, const updatealg* row, const char* path, long size,
                const update_settings* settings, int downloads);

// The whole update of one device of the list whose section is known; 0 when
// the device now reports the expected version.
int autoupdate_firmware(tapedev* dev);
