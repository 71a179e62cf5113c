// The stub's 64-bit division helpers (stub/Div64.c), linked into this
// program in place of libgcc's: C's quotient and remainder for every sign
// and for divisors above 32 bits.
#include <gtest/gtest.h>

#include <cstdint>

namespace {

template <typename T> struct Case { T a, b, q, r; };

// volatile: the compiler may not fold the division, it must call the helper.
template <typename T> void Check(const Case<T>& c) {
  volatile T a = c.a, b = c.b;
  EXPECT_EQ(a / b, c.q) << c.a << " / " << c.b;
  EXPECT_EQ(a % b, c.r) << c.a << " % " << c.b;
}

} // namespace

TEST(Div64, SignedQuotientAndRemainder) {
  const Case<int64_t> cases[] = {
      {7LL, 2LL, 3LL, 1LL},
      {-7LL, 2LL, -3LL, -1LL},
      {7LL, -2LL, -3LL, 1LL},
      {-7LL, -2LL, 3LL, -1LL},
      {9223372036854775807LL, 3LL, 3074457345618258602LL, 1LL},
      {INT64_MIN, 7LL, -1317624576693539401LL, -1LL},
      {INT64_MIN, -4611686018427387905LL, 1LL, -4611686018427387903LL},
      {1099511627781LL, 8589934592LL, 128LL, 5LL},
      {-1099511627781LL, 8589934593LL, -127LL, -8589934470LL},
      {123456789012345LL, -1000000007LL, -123456LL, 788148153LL},
      {5LL, 9LL, 0LL, 5LL},
      {-5LL, 9LL, 0LL, -5LL},
  };
  for (const auto& c : cases)
    Check(c);
}

TEST(Div64, UnsignedQuotientAndRemainder) {
  const Case<uint64_t> cases[] = {
      {18446744073709551615ULL, 10ULL, 1844674407370955161ULL, 5ULL},
      {18446744073709551615ULL, 4294967297ULL, 4294967295ULL, 0ULL},
      {18446744073709551615ULL, 18446744073709551614ULL, 1ULL, 1ULL},
      {5ULL, 7ULL, 0ULL, 5ULL},
      {9223372036854775808ULL, 2147483648ULL, 4294967296ULL, 0ULL},
      {18364758544493064720ULL, 4886718345ULL, 3758096384ULL, 2522100240ULL},
  };
  for (const auto& c : cases)
    Check(c);
}
