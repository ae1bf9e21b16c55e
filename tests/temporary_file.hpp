// A new temporary file, opened for reading and writing in binary mode and
// removed when closed.
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <cwchar>

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>

// std::tmpfile makes its file in the root folder of the drive, where a
// user may not write; this one is in the user's folder for temporary files.
inline std::FILE* temporary_file() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"det", 0, name) == 0) return nullptr;
    return _wfopen(name, L"w+bD");  // D: removed when closed
}
#else
inline std::FILE* temporary_file() { return std::tmpfile(); }
#endif
