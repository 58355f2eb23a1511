// The running download on the status line of a terminal: the bytes sent of
// the image, then the seconds of the final delay. Nothing is written when
// standard output is not a terminal.
#pragma once

void progress_begin();
void progress_bytes(long sent, long total);
void progress_seconds(int waited, int total);
// Clears the line again; on the full screen the row gets back what it showed.
void progress_end();
