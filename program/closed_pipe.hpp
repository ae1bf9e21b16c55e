// Whether a write failed because the reader of a pipe has gone.
#pragma once

// Asked right after a failed write to the standard output. POSIX says EPIPE
// (SIGPIPE is ignored: console.hpp). Windows' C runtime does not say EPIPE
// for it (under Wine it did not), so there the system's own error is asked
// too: ERROR_NO_DATA, what a write to a pipe without a reader gets, or
// ERROR_BROKEN_PIPE.
bool output_reader_has_gone();
