// What the program needs from the platform's console.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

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

// The messages are UTF-8 ("non è"). A Windows console shows bytes in its own
// code page, and the C runtime translates them again (under Wine "è" came
// out as "Ã¨" even with the console set to UTF-8), so there the text goes to
// the console as UTF-16 instead. Returns the stream buffer to put in place
// of the standard output's (standard_stream 1) or error's (2) when that is
// a Windows console; nullptr elsewhere, and for pipes and files.
std::unique_ptr<std::streambuf> console_text_buffer(int standard_stream);

// Standard input from a pipe on Windows, read 64 KiB at a time: the C++
// library's own buffer there takes 4 KiB a read, and each read of a pipe
// under Wine is a request to its server (order 1000, 11 MB: 2700 reads).
// Still one read of whatever the pipe holds, so that the program at the
// other end is never waited for beyond what it has sent, and through the C
// runtime's descriptor 0 in its text mode, as std::cin reads. Returns the
// stream buffer to put in place of std::cin's; nullptr elsewhere, and for
// consoles and files.
std::unique_ptr<std::streambuf> piped_input_buffer();
