/* The floor for reading a matrix: strtol over a buffer that holds the whole
   input, nothing else. */
#include "strtol_floor.h"

#include <stdlib.h>

long long strtol_sum(const char* text, long long* count) {
    long long sum = 0;
    long long n = 0;
    char* end;
    for (;;) {
        const long value = strtol(text, &end, 10);
        if (end == text) break;
        sum += value;
        ++n;
        text = end;
    }
    *count = n;
    return sum;
}
