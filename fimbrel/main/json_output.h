// --json: one JSON document on standard output for a calling script. The
// handlers fill the document as they go; it is written when the process
// ends (tool_exit), with the exit code, so every way out carries one. The
// console text (banner, listings, "##" lines, errors) goes to standard error
// meanwhile, unchanged.
#pragma once

#include <nlohmann/json.hpp>

struct tapedev;

// Whether this run writes the JSON document.
bool json_requested();
// Asks for the document: standard output is kept for it and the console
// text moves to standard error. Called once, by the option parser.
void json_begin(const char* command_word);

// The document being filled (an object with program, version and command).
nlohmann::ordered_json& json_document();
// Adds one entry to the document's "devices" array.
void json_add_device(nlohmann::ordered_json device);
// What a device record says about itself: number, address, type, vendor and
// product apart, revisions, serial, firmware state, profile section and
// update algorithm.
nlohmann::ordered_json json_device(const tapedev* dev);
// Bytes as lower-case hexadecimal text, two digits a byte.
std::string json_hex(const unsigned char* data, int length);
// The stable name of a firmware state, as the "##FwState" lines spell it
// ("OutOfDate"); "None" for state 0.
const char* fw_state_key(int state);
