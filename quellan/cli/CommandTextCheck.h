// The command strings quellan-cli refuses before it touches a drive: those the
// engine could only take in part (cut at its token or length limit, at a
// control character, at a blank token) and those that would run on a guess
// (a device number that is not a number, an upgrade without its image).
#pragma once

#include <string>

// Why the command string cannot be taken whole, naming the part; empty when it can.
std::string CommandTextRefusal(const std::string& text);
