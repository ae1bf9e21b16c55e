// A new temporary file, opened for reading and writing in binary mode and
// removed when closed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// A name for a new temporary file, which exists, empty.
inline std::string temporary_file_name() {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(MAX_PATH + 1, folder) == 0 || GetTempFileNameA(folder, "det", 0, name) == 0) return "";
    return name;
}
#else
#include <unistd.h>

inline std::FILE* temporary_file() { return std::tmpfile(); }

inline std::string temporary_file_name() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/determinante-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    return name;
}
#endif

// A temporary file with a name, holding `text`, removed when this goes.
struct NamedFile {
    std::string name = temporary_file_name();
    explicit NamedFile(std::string_view text) {
        if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile() { std::remove(name.c_str()); }
};
