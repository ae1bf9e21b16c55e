/* The floor for reading a matrix: its numbers read with strtol from a buffer. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The sum of the integers in text, which ends with a NUL byte; count gets
   how many there are. */
long long strtol_sum(const char* text, long long* count);

#ifdef __cplusplus
}
#endif
