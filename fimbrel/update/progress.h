// The running download on the status line of a terminal: the bytes sent of
// the image, then the seconds of the final delay. Nothing is written when
// standard output is not a terminal.
#pragma once

void progress_begin();
void progress_bytes(long sent, long total);
void progress_seconds(int waited, int total);
// Clears the line again.
void progress_end();
