/*
 * Builds one JSON document during a run and writes it when the process ends. json_begin keeps a
 * duplicate of the caller's standard output, points descriptor 1 at standard error, starts the
 * document and registers write_document as the exit handler. Handlers fill the document through
 * json_document and json_add_device, and json_device turns a device record into an object.
 * json_reset, registered with the main reset layer, closes the kept stream and clears the state.
 */
#include "main/json_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/state_reset.h"
#include "base/tool_state.h"
#include "download/updatealg.h"
#include "enumerate/fwstate.h"
#include "profile/devsection.h"
#include "report/msg.h"
#include "report/report.h"
#include "transport/tapedev.h"

namespace {

struct json_state_record {
    // Set only by json_begin; it blocks a second begin and any write when no JSON was requested.
    bool requested;
    std::FILE* out;  // the standard output the document goes to
    // ordered_json keeps keys in the order they were inserted.
    nlohmann::ordered_json document;
};
json_state_record json_state;

void json_reset()
{
    // Closing the stream also closes the descriptor that dup produced.
    if (json_state.out != nullptr)
        std::fclose(json_state.out);
    json_state.requested = false;
    json_state.out = nullptr;
    json_state.document = nlohmann::ordered_json();
}

// An inquiry field: at most `size` bytes, up to a NUL, trailing blanks cut.
std::string field_text(const unsigned char* data, std::size_t size)
{
    // strnlen caps the length at size, so a field with no NUL uses all size bytes; "IBM     " with
    // size 8 becomes "IBM".
    std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

nlohmann::ordered_json text_or_null(const char* text)
{
    // Both null and empty text become JSON null.
    return text != nullptr && text[0] != '\0' ? nlohmann::ordered_json(text) : nlohmann::ordered_json(nullptr);
}

// Written from tool_exit: the document with the exit code, on the standard
// output that was kept. A document that cannot be written fails the run.
void write_document(int code)
{
    if (!json_state.requested || json_state.out == nullptr)
        return;
    // Known only once the command's row has run.
    json_state.document["simulate"] = simulate != 0;
    json_state.document["exit_code"] = code;
    // Inquiry texts are the device's bytes: anything that is not UTF-8 is
    // replaced rather than cutting the document short.
    const std::string text = json_state.document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const bool written = std::fputs(text.c_str(), json_state.out) >= 0 && std::fputc('\n', json_state.out) != EOF &&
                         std::fflush(json_state.out) == 0;
    if (!written) {
        std::fprintf(stderr, "fimbrel: the JSON document could not be written: %s\n", std::strerror(errno));
        // A failed write changes the outcome only when the run would have exited with 0; _Exit
        // then ends at once with EXIT_ERROR and does no further exit processing.
        if (code == 0)
            std::_Exit(EXIT_ERROR);
    }
}

}  // namespace

bool json_requested() { return json_state.requested; }

void json_begin(const char* command_word)
{
    if (json_state.requested)
        return;
    // Text already buffered is flushed first, so it still reaches the caller's standard output
    // before descriptor 1 is switched.
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    std::FILE* out = kept >= 0 ? ::fdopen(kept, "w") : nullptr;
    if (out == nullptr) {
        set_errno_error(errno);
        err_report(RF_PREFIX | EK_ERRNO | EXIT_ERROR, "--json: standard output");
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    json_state.requested = true;
    json_state.out = out;
    json_state.document = {
        {"program", "fimbrel"}, {"version", tool_version}, {"command", command_word}, {"simulate", simulate != 0}};
    set_exit_handler(write_document);
}

nlohmann::ordered_json& json_document() { return json_state.document; }

// With nlohmann::json, operator[] on a missing key creates null, and push_back turns null into an
// array, so the first device creates "devices".
void json_add_device(nlohmann::ordered_json device) { json_state.document["devices"].push_back(std::move(device)); }

const char* fw_state_key(int state)
{
    static const char* const keys[FW_STATE_COUNT] = {"None",           "Unrecognized", "Inaccessible", "InUse",
                                                     "Ignored",        "Current",      "Newer",        "NeedsDOS",
                                                     "NeedsAlternate", "OutOfDate"};
    // A state outside 0..FW_STATE_COUNT-1 gives "Unknown".
    return state >= 0 && state < FW_STATE_COUNT ? keys[state] : "Unknown";
}

nlohmann::ordered_json json_device(const tapedev* dev)
{
    const int state = dev->fw_state;
    return {
        {"number", dev->number},
        {"address", tapedev_label(dev)},
        {"type", device_type_name(dev->inquiry[0] & 0x1F)},
        {"vendor", field_text(dev->inquiry + 8, 8)},
        {"product", field_text(dev->inquiry + 16, 16)},
        {"revision", field_text(dev->inquiry + 32, 4)},
        {"serial", dev->serial},
        {"current_revision", dev->current_revision},
        {"new_version", dev->new_version},
        {"state", state},
        {"state_key", fw_state_key(state)},
        {"state_name", fw_state_name(state)},
        {"section", dev->section != nullptr ? text_or_null(dev->section->name) : nlohmann::ordered_json(nullptr)},
        {"algorithm", dev->algorithm != nullptr ? text_or_null(dev->algorithm->name) : nlohmann::ordered_json(nullptr)},
    };
}

std::string json_hex(const unsigned char* data, int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) {
        // High nibble first: 0x3A gives "3a". A length of zero or less gives empty text.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

namespace {
// Registers json_reset with the main layer of the state reset.
const state_reset_registration json_reset_registration(state_layer::main, json_reset);
}
