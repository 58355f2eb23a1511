/*
 * Runs two console choices: picking a device from the enumerated list, and walking directories to
 * pick a firmware file. choose_device builds one line per device from a format string in the
 * message table and returns the device stored in the chosen entry. choose_firmware_file loops.
 * Each pass builds either a directory listing (file_list_build) or a list of roots
 * (drive_list_build), sorts it with directories first and lets the operator select. A chosen file
 * ends the loop; a directory changes the working directory, and the walk never changes it back.
 */
#include "main/dialog_screens.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/tool_state.h"
#include "console/dir.h"
#include "console/screen.h"
#include "console/textutil.h"
#include "enumerate/enumerate.h"
#include "profile/pattern.h"
#include "report/messages.h"
#include "report/msg.h"
#include "report/report.h"
#include "screens/main_screen.h"
#include "transport/tapedev.h"

namespace {

constexpr std::size_t DEVICE_FORMAT_SIZE = 32;
constexpr std::size_t DEVICE_ENTRY_SIZE = 80;   // 79 characters
// Width of the device list passed to list_screen.
constexpr int DEVICE_LIST_WIDTH = 76;
// Screen row that shows the menu keys; it is blanked after each selection.
constexpr int PROMPT_ROW = 2;
// Both the default pattern and the pattern the "." entry toggles to.
constexpr const char* ALL_FILES = "*";
// Linux has one tree: its root is the only drive the chooser offers.
constexpr const char* ROOTS[] = {"/"};

// Only the exact text "/" counts as the root.
bool is_root(const char* path)
{
    return std::strcmp(path, "/") == 0;
}

}  // namespace

tapedev* choose_device()
{
    // The message is the snprintf format for each line and must take, in order, an int and three
    // strings: number, label, identity and the last column.
    char format[DEVICE_FORMAT_SIZE];
    copy_bounded(format, msg_get(MSG_DEVICE_MENU_LINE), sizeof format);
    entry_list list;
    entry_list_init(&list);
    for (tapedev* dev = enum_state.list; dev; dev = dev->next) {
        char text[DEVICE_ENTRY_SIZE];
        // The last column is the serial number if there is one. Otherwise it is the type name from
        // the low five bits of inquiry byte 0; for example 0x81 gives type 1.
        const char* last = dev->serial[0] ? dev->serial : device_type_name(dev->inquiry[0] & 0x1F);
        std::snprintf(text, sizeof text, format, dev->number, tapedev_label(dev), tapedev_identity(dev), last);
        list_entry* e = entry_add(&list, text, 0);
        // Once entry_add fails, the devices after this one are not offered.
        if (e == nullptr)
            break;
        e->payload = dev;
    }
    // The title message depends on nt_platform; a null result means the operator cancelled.
    list_entry* chosen = list_screen(LS_WRAP, &list, 0, nullptr, MSG_DIALOG_DEVICE_HINT,
                                     nt_platform ? MSG_DEVICES_FOUND_NT : MSG_DEVICES_FOUND, MSG_DEVICE_MENU_END,
                                     DEVICE_LIST_WIDTH, nullptr, nullptr);
    // The payload is read before the list is freed, because freeing releases the entries; the
    // device itself stays in enum_state.list.
    tapedev* dev = chosen ? static_cast<tapedev*>(chosen->payload) : nullptr;
    entry_list_free(&list);
    return dev;
}

void file_list_build(entry_list* list, const char* pattern, int* matched)
{
    *matched = 0;
    // If getcwd fails, "." is used, so the root test below is false.
    char cwd[PATH_SIZE] = "";
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        copy_bounded(cwd, ".", sizeof cwd);
    const bool root = is_root(cwd);
    bool has_dot = false, has_dotdot = false;
    dir_search* search = dir_open(".");
    // If dir_open fails, the loop does not run and only the added "." and ".." entries appear.
    while (const dir_entry* d = search ? dir_read(search) : nullptr) {
        struct stat st;
        // stat follows links, so a link to a directory is listed as a directory; entries that
        // cannot be stat'd are left out.
        if (::stat(d->name, &st) != 0)
            continue;
        unsigned flags = 0;
        if (S_ISDIR(st.st_mode)) {
            // Directories are listed whatever the pattern says, so the walk can always go on.
            flags = LE_DIRECTORY | LE_LONG_NAME;
            has_dot |= std::strcmp(d->name, ".") == 0;
            if (std::strcmp(d->name, "..") == 0) {
                has_dotdot = true;
                // Above the root lies the list of drives.
                if (root)
                    flags = LE_DIRECTORY | LE_DRIVE_LIST;
            }
        } else if (S_ISREG(st.st_mode) && pmatch_file(pattern, d->name) > 0) {
            flags = LE_LONG_NAME;
            // Only regular files with a positive match count; a zero or negative pmatch_file
            // result leaves the file out.
            ++*matched;
        } else {
            continue;
        }
        // A failed entry_add stops the listing, but "." and ".." are still added below.
        if (entry_add(list, d->name, flags) == nullptr)
            break;
    }
    if (search)
        dir_close(search);
    // "." is always present because choosing it toggles the pattern.
    if (!has_dot)
        entry_add(list, ".", LE_DIRECTORY);
    // A ".." is added only when readdir gave none and the cwd ends with a separator; it leads to
    // the list of roots.
    if (!has_dotdot && ends_with_separator(cwd))
        entry_add(list, "..", LE_DIRECTORY | LE_DRIVE_LIST);
}

void drive_list_build(entry_list* list)
{
    // This "." carries LE_DRIVE_LIST, so choosing it shows the list of roots again.
    entry_add(list, ".", LE_DIRECTORY | LE_DRIVE_LIST);
    for (const char* root : ROOTS) {
        struct stat st;
        // A root is listed only if it exists and is a directory.
        if (::stat(root, &st) == 0 && S_ISDIR(st.st_mode) && entry_add(list, root, LE_DIRECTORY | LE_DRIVE) == nullptr)
            break;
    }
}

namespace {

void blank_prompt_row()
{
    // Outside screen mode there is no prompt row to clear.
    if (screen.screen_mode)
        screen_line(PROMPT_ROW, 0, ATTR_NORMAL, "");
}

void show_file_texts(const char* pattern, bool drives, int matched)
{
    screen_line(PROMPT_ROW, 0, ATTR_NORMAL, msg_get(MSG_MENU_KEYS));
    const bool all = std::strcmp(pattern, ALL_FILES) == 0;
    if (all || drives) {
        out_newline();
    } else {
        // The directory shown is "." followed by PATH_SEPARATOR.
        const char here[] = {'.', PATH_SEPARATOR, '\0'};
        out_msg(MSG_DIRECTORY, here);
    }
    // The hint is picked from four consecutive messages: +2 for a pattern other than "*", +1 when
    // some file matched. For example, "*.bin" with three matches gives MSG_FILE_MENU_HINT+3, and
    // "*" with none gives +0.
    out_msg(MSG_FILE_MENU_HINT + (all ? 0 : 2) + (matched > 0 ? 1 : 0));
}

}  // namespace

int choose_firmware_file(const char* given)
{
    // A null or empty argument means every file.
    const char* given_pattern = (given && given[0]) ? given : ALL_FILES;
    // pattern switches between given_pattern and "*"; given_pattern itself never changes.
    const char* pattern = given_pattern;
    bool drives = false;
    for (;;) {
        out_msg(MSG_FIRMWARE_FILES, pattern);
        out_newline();
        entry_list list;
        entry_list_init(&list);
        int matched = 0;
        if (drives)
            drive_list_build(&list);
        else
            file_list_build(&list, pattern, &matched);
        // The window is cleared before the list is drawn and again after selection, so nothing of
        // the list stays on screen.
        window_clear();
        entry_list_sort(&list);
        entry_list_directories_first(&list);
        show_file_texts(pattern, drives, matched);
        list_area area = FILE_AREA;
        list_select(&area, LS_COLUMNS, &list, 0, nullptr, nullptr, nullptr);
        blank_prompt_row();
        if (screen.screen_mode)
            scroll_region(area.top, area.left, area.rows, area.width, 0, ATTR_NORMAL);
        window_clear();
        list_entry* chosen = nullptr;
        // list_select marks the choice with LE_CHOSEN; the first marked entry counts.
        for (list_entry* e = list.head.next; e != &list.head; e = e->next) {
            if (e->flags & LE_CHOSEN) {
                chosen = e;
                break;
            }
        }
        // Nothing marked means the operator cancelled: 0 is returned and the working directory
        // stays where the walk left it.
        if (chosen == nullptr) {
            entry_list_free(&list);
            return 0;
        }
        if (!(chosen->flags & (LE_DIRECTORY | LE_DRIVE_LIST))) {
            // The stored name is the entry text, relative to the current working directory.
            copy_bounded(tool_options.firmware_file, chosen->text, sizeof tool_options.firmware_file);
            entry_list_free(&list);
            return 1;
        }
        // Choosing the directory listing's "." toggles the pattern. If the given pattern is "*",
        // both settings are "*".
        if (!drives && std::strcmp(chosen->text, ".") == 0 && !(chosen->flags & LE_DRIVE_LIST))
            pattern = std::strcmp(pattern, ALL_FILES) == 0 ? given_pattern : ALL_FILES;
        if (chosen->flags & LE_DRIVE_LIST) {
            drives = true;
        } else {
            drives = false;
            // "." stays in place; a failed chdir is only logged, and the same directory is listed
            // again.
            if (std::strcmp(chosen->text, ".") != 0 && ::chdir(chosen->text) != 0)
                log_printf("%s: chdir \"%s\": %s\n", "choose_firmware_file", chosen->text, std::strerror(errno));
        }
        entry_list_free(&list);
    }
}
