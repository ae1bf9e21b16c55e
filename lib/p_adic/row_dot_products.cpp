#include "p_adic/row_dot_products.hpp"

// On x86-64 with GCC or Clang, a version for processors with AVX2, chosen
// at run time. Written with intrinsics because GCC vectorizes the plain loop
// with three shuffles per eight entries to widen them, where one shift does:
// vpmuldq multiplies the low 32-bit halves of 64-bit lanes as signed, so a
// load gives the even entries directly and a 32-bit shift the odd ones. It
// takes two thirds of the time of the compiler's version. Rows of 8 or 16
// bits are widened to 32 on loading (one vpmovsx per eight entries).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ROW_DOT_PRODUCTS_AVX2
#include <immintrin.h>
#endif

namespace {

// Four rows at a time: four independent sums sharing each load of v.
template <typename Entry>
void plain_products(const Entry* rows, std::size_t stride, std::size_t n, std::size_t count, const std::int32_t* v,
                    std::uint64_t* sums) {
    std::size_t l = 0;
    for (; l + 4 <= count; l += 4) {
        const Entry* const row0 = rows + l * stride;
        const Entry* const row1 = row0 + stride;
        const Entry* const row2 = row1 + stride;
        const Entry* const row3 = row2 + stride;
        std::uint64_t sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t x = v[j];
            sum0 += static_cast<std::uint64_t>(row0[j] * x);
            sum1 += static_cast<std::uint64_t>(row1[j] * x);
            sum2 += static_cast<std::uint64_t>(row2[j] * x);
            sum3 += static_cast<std::uint64_t>(row3[j] * x);
        }
        sums[l] = sum0, sums[l + 1] = sum1, sums[l + 2] = sum2, sums[l + 3] = sum3;
    }
    for (; l < count; ++l) {
        const Entry* const row = rows + l * stride;
        std::uint64_t sum = 0;
        for (std::size_t j = 0; j < n; ++j) sum += static_cast<std::uint64_t>(std::int64_t{row[j]} * v[j]);
        sums[l] = sum;
    }
}

#ifdef ROW_DOT_PRODUCTS_AVX2

__attribute__((target("avx2"), always_inline)) inline std::uint64_t horizontal_sum(__m256i s) {
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) + static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

// Eight entries widened to 32 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i load8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline __m256i load8(const std::int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"), always_inline)) inline __m256i load8(const std::int8_t* p) {
    return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// s += (even entries of r) * (even of x) + (odd of r) * (odd of x)
__attribute__((target("avx2"), always_inline)) inline __m256i add_products(__m256i s, __m256i r, __m256i x,
                                                                            __m256i x_odd) {
    s = _mm256_add_epi64(s, _mm256_mul_epi32(r, x));
    return _mm256_add_epi64(s, _mm256_mul_epi32(_mm256_srli_epi64(r, 32), x_odd));
}

// While four rows are summed, the next four are fetched a cache line at a
// time, a line of each for a line of each: where the rows come from memory
// the processor's own prefetching, which starts again at each row, left half
// of the bandwidth unused. Order 2000, two matrices of 32-bit entries in
// turn, one thread: 53.5 GB/s against 25.8 GB/s; order 1000, from the cache,
// the same (82 GB/s).
template <typename Entry>
__attribute__((target("avx2"))) void avx2_products(const Entry* rows, std::size_t stride, std::size_t n,
                                                   std::size_t count, const std::int32_t* v, std::uint64_t* sums) {
    constexpr std::size_t LINE = 64 / sizeof(Entry);  // entries a cache line
    const std::size_t whole = n / 8 * 8;
    std::size_t l = 0;
    for (; l + 4 <= count; l += 4) {
        const Entry* const row0 = rows + l * stride;
        const Entry* const row1 = row0 + stride;
        const Entry* const row2 = row1 + stride;
        const Entry* const row3 = row2 + stride;
        const Entry* const next = l + 8 <= count ? row3 + stride : nullptr;
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t j = 0; j < whole; j += 8) {
            if (next && j % LINE == 0)
                for (std::size_t r = 0; r < 4; ++r)
                    _mm_prefetch(reinterpret_cast<const char*>(next + r * stride + j), _MM_HINT_T0);
            const __m256i x = load8(v + j);
            const __m256i x_odd = _mm256_srli_epi64(x, 32);
            s0 = add_products(s0, load8(row0 + j), x, x_odd);
            s1 = add_products(s1, load8(row1 + j), x, x_odd);
            s2 = add_products(s2, load8(row2 + j), x, x_odd);
            s3 = add_products(s3, load8(row3 + j), x, x_odd);
        }
        sums[l] = horizontal_sum(s0), sums[l + 1] = horizontal_sum(s1);
        sums[l + 2] = horizontal_sum(s2), sums[l + 3] = horizontal_sum(s3);
    }
    for (; l < count; ++l) {
        const Entry* const row = rows + l * stride;
        __m256i s = _mm256_setzero_si256();
        for (std::size_t j = 0; j < whole; j += 8) {
            const __m256i x = load8(v + j);
            s = add_products(s, load8(row + j), x, _mm256_srli_epi64(x, 32));
        }
        sums[l] = horizontal_sum(s);
    }
    // The last n mod 8 columns.
    for (l = 0; l < count; ++l) {
        const Entry* const row = rows + l * stride;
        for (std::size_t j = whole; j < n; ++j) sums[l] += static_cast<std::uint64_t>(std::int64_t{row[j]} * v[j]);
    }
}

#endif

template <typename Entry>
void products(const Entry* rows, std::size_t stride, std::size_t length, std::size_t count, const std::int32_t* v,
              std::uint64_t* sums) {
#ifdef ROW_DOT_PRODUCTS_AVX2
    if (__builtin_cpu_supports("avx2")) return avx2_products(rows, stride, length, count, v, sums);
#endif
    plain_products(rows, stride, length, count, v, sums);
}

}  // namespace

void row_dot_products(const std::int32_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums) {
    products(rows, stride, length, count, v, sums);
}
void row_dot_products(const std::int16_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums) {
    products(rows, stride, length, count, v, sums);
}
void row_dot_products(const std::int8_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums) {
    products(rows, stride, length, count, v, sums);
}

void row_dot_products_plain(const std::int32_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums) {
    plain_products(rows, stride, length, count, v, sums);
}
void row_dot_products_plain(const std::int16_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums) {
    plain_products(rows, stride, length, count, v, sums);
}
void row_dot_products_plain(const std::int8_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums) {
    plain_products(rows, stride, length, count, v, sums);
}
