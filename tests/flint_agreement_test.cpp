// determinant() against FLINT's fmpz_mat_det, a second exact algorithm that
// shares no code with ours, on seeded matrices beyond MAX_ORDER.
#include "determinant.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include "flint_oracle.hpp"
#include "matrix_builders.hpp"
#include "structured_matrices.hpp"

namespace {

enum class Entries {
    small,     // -9 .. 9
    full,      // the whole 32-bit range
    extremes,  // only INT32_LOW and INT32_HIGH: the largest Hadamard bound
    repeated,  // full range with one row repeated: singular
    int8,      // -128 .. 127, both present: the lifting's 8-bit width
    int16,     // -32768 .. 32767, both present: its 16-bit width
};

struct FlintCase {
    std::int32_t n;
    Entries entries;
};

std::vector<std::int32_t> case_matrix(const FlintCase& c) {
    Rng rng(static_cast<std::uint64_t>(c.n) * 4 + static_cast<std::uint64_t>(c.entries));
    const auto n = static_cast<std::size_t>(c.n);
    if (c.entries == Entries::small) return random_entries(rng, c.n, -9, 9);
    if (c.entries == Entries::int8 || c.entries == Entries::int16) {
        const std::int32_t low = c.entries == Entries::int8 ? INT8_MIN : INT16_MIN;
        const std::int32_t high = c.entries == Entries::int8 ? INT8_MAX : INT16_MAX;
        std::vector<std::int32_t> a = random_entries(rng, c.n, low, high);
        a[0] = low, a[n + 1] = high;
        return a;
    }
    std::vector<std::int32_t> a = random_entries(rng, c.n, INT32_LOW, INT32_HIGH);
    if (c.entries == Entries::extremes)
        for (auto& e : a) e = e < 0 ? INT32_LOW : INT32_HIGH;
    if (c.entries == Entries::repeated) std::copy_n(a.begin() + n, n, a.begin() + (n - 1) * n);
    return a;
}

mpz_class flint_determinant(const std::vector<std::int32_t>& a, std::int32_t n) {
    return flint_det(n, [&](fmpz* entry, std::int32_t i, std::int32_t j) {
        fmpz_set_si(entry, a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j]);
    });
}

class FlintAgreement : public testing::TestWithParam<FlintCase> {};

TEST_P(FlintAgreement, SameDeterminant) {
    const FlintCase c = GetParam();
    const std::vector<std::int32_t> a = case_matrix(c);
    const mpz_class expected = flint_determinant(a, c.n);
    if (c.entries == Entries::repeated) {
        ASSERT_EQ(expected, 0);  // the construction itself
    }
    EXPECT_EQ(determinant(a, c.n), expected);
}

std::string case_name(const testing::TestParamInfo<FlintCase>& info) {
    const char* entries[] = {"small", "full", "extremes", "repeated_row", "int8", "int16"};
    return "order" + std::to_string(info.param.n) + "_" + entries[static_cast<int>(info.param.entries)];
}

INSTANTIATE_TEST_SUITE_P(LargeOrders, FlintAgreement,
                         testing::Values(FlintCase{31, Entries::small}, FlintCase{31, Entries::full},
                                         FlintCase{50, Entries::small}, FlintCase{50, Entries::full},
                                         FlintCase{100, Entries::small}, FlintCase{100, Entries::full},
                                         FlintCase{200, Entries::small}, FlintCase{200, Entries::full},
                                         FlintCase{64, Entries::extremes}, FlintCase{100, Entries::repeated},
                                         FlintCase{120, Entries::int8}, FlintCase{120, Entries::int16}),
                         case_name);

// Every structured class, where the method used to be slow and the structure
// steps now take part; Hadamard matrices at order 64.
TEST(FlintAgreement, StructuredClasses) {
    for (const std::string_view name : STRUCTURED_CLASSES) {
        const std::int32_t n = name == "hadamard" ? 64 : 90;
        const auto s = structured_matrix(name, n, 5);
        ASSERT_TRUE(s) << name;
        const mpz_class expected = flint_determinant(s->m.entries, n);
        if (s->det) {
            EXPECT_EQ(*s->det, expected) << name << ": the construction";
        }
        EXPECT_EQ(determinant(s->m.entries, n), expected) << name;
    }
}

}  // namespace
