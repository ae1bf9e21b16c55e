// What the program needs from the platform's console.
#pragma once

#include <ostream>

// True when standard input is a terminal: a person types it.
bool input_is_terminal();

// True when standard error is a terminal: a person reads it.
bool error_is_terminal();

// True when standard input and standard output are both terminals, that is
// when a person is at the keyboard and reads the screen.
bool console_is_interactive();

// Writes the "press a key" prompt to out, waits for a single key press on
// standard input with echo off, then ends the line. The terminal's settings
// are restored afterwards, also when a signal ends the program meanwhile.
void wait_for_key(std::ostream& out);

// A write to a pipe whose reader has gone must fail like any other write
// instead of ending the program by a signal, so that the program ends with
// status 1 (quietly: messages.hpp, report_write_failure).
void make_broken_pipe_a_write_error();

// The messages are UTF-8 ("non è"): a Windows console, which shows its own
// code page otherwise, is set to show UTF-8 while the program runs. Returns
// the code page to put back, 0 when nothing changed (always elsewhere).
unsigned show_utf8_on_console();
void restore_console_code_page(unsigned code_page);
