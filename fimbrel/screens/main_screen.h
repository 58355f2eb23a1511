// The tool's main screen: the banner rows and the main window the list
// screens and dialogues draw in, and the rows and menu cells drawn on it. In
// line mode (no screen, or output redirected) a row or cell is a line of the
// tool's output instead.
#pragma once

// Opens the full-screen console with the banner and the main window; 0 also
// when the tool stays in line mode, -1 when the console cannot be opened or
// the main window drawn (reported).
int screen_begin();
int do_main_screen();

// A row of the screen from col on, showing the text's first wrapped line (the
// log keeps the text); a menu entry in a cell of the given width, highlighted
// when selected.
void screen_line(int row, int col, unsigned attr, const char* text);
void menu_cell(int selected, int row, int col, const char* text, int width);
