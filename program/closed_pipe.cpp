#include "closed_pipe.hpp"

#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

bool output_reader_has_gone() {
    const DWORD error = GetLastError();
    return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}
#else
bool output_reader_has_gone() { return errno == EPIPE; }
#endif
