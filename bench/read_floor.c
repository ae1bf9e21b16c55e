/* The floor for the whole program: reads the same numbers with scanf and
   prints their sum, nothing else. */
#include <stdio.h>

int main(void) {
    long long sum = 0, value;
    while (scanf("%lld", &value) == 1) sum += value;
    printf("%lld\n", sum);
    return 0;
}
