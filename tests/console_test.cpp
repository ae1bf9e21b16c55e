// console_is_interactive() on standard streams that are not a console: the
// program must then never wait for a key. The console itself is tested at a
// pseudo-terminal on POSIX systems (key_wait_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>

#include "console.hpp"
#include "temporary_file.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A descriptor on the null device, which Windows counts as a character
// device like a console.
int open_null_device() {
#ifdef _WIN32
    return _open("NUL", _O_RDWR | _O_BINARY);
#else
    return open("/dev/null", O_RDWR);
#endif
}

bool make_pipe(int ends[2]) {
#ifdef _WIN32
    return _pipe(ends, 4096, _O_BINARY) == 0;
#else
    return pipe(ends) == 0;
#endif
}

// console_is_interactive() with in as standard input and out as standard
// output; both are put back afterwards.
bool interactive_with(int in, int out) {
    std::fflush(stdout);
    const int saved_in = dup(0);
    const int saved_out = dup(1);
    dup2(in, 0);
    dup2(out, 1);
    const bool interactive = console_is_interactive();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    return interactive;
}

TEST(Console, NotInteractiveOnTheNullDevice) {
    const int null_device = open_null_device();
    ASSERT_GE(null_device, 0);
    EXPECT_FALSE(interactive_with(null_device, null_device));
    close(null_device);
}

TEST(Console, NotInteractiveOnPipes) {
    int ends[2];
    ASSERT_TRUE(make_pipe(ends));
    EXPECT_FALSE(interactive_with(ends[0], ends[1]));
    close(ends[0]);
    close(ends[1]);
}

TEST(Console, NotInteractiveOnFiles) {
    std::FILE* file = temporary_file();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(interactive_with(fileno(file), fileno(file)));
    std::fclose(file);
}

}  // namespace
