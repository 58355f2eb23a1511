// File search with the file set of the pattern language: every path
// component may hold wildcards, braces and lists.
#pragma once

// Number of entries that match (files and directories alike for the last
// component), or -1 with the program error set. found_path (260 bytes)
// receives the first match, or a copy of the pattern when none matched.
int findunique(const char* pattern, char* found_path);
