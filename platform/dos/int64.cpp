// The 64-bit division helpers gcc calls for 16-bit code; libgcc's are 32-bit code and hang
// here. Linked from an archive, so they cost nothing until some code divides in 64 bits.
#include "int64.h"

// Division by zero raises the divide error, as a div instruction would.
static void check_divisor(uint64_t d) {
    if (d == 0) asm volatile("int $0");
}

extern "C" {

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
    check_divisor(d);
    uint64_t r;
    const uint64_t q = u64_divmod(n, d, &r);
    if (remainder) *remainder = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    check_divisor(d);
    uint64_t r;
    return u64_divmod(n, d, &r);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    check_divisor(d);
    uint64_t r;
    u64_divmod(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    check_divisor((uint64_t)d);
    int64_t r;
    return s64_divmod(n, d, &r);
}

int64_t __moddi3(int64_t n, int64_t d) {
    check_divisor((uint64_t)d);
    int64_t r;
    s64_divmod(n, d, &r);
    return r;
}

}  // extern "C"
