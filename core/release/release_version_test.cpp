/*
 * Checks the ordering and the syntax of versions against tables of examples, and prints the
 * example beside a failure so that its row can be found at once.
 */
#include "core/release/release_version.h"

#include <string>

#include <gtest/gtest.h>

namespace updater {

namespace {

struct Order {
  const char* a;
  const char* b;
  int order;
};

TEST(ReleaseVersionTest, VersionsCompareAsNumbersPartByPart) {
  const Order kCases[] = {
      {"2.0", "2.0", 0},
      {"2.0", "2.0.0", 0},
      {"2", "2.0.0.0", 0},
      {"2.10", "2.9", 1},
      {"2.9", "2.10", -1},
      {"1.0", "2.0", -1},
      {"2.0.1", "2.0", 1},
      {"2.0", "2.0.1", -1},
      {"10.0", "9.99", 1},
      {"2.01", "2.1", 0},
      {"0.0", "0", 0},
      {"1.0.0", "1.0.0.1", -1},
      {"99999999999999999999999.1", "99999999999999999999998.9", 1},
      {"3.100.0", "3.99.100", 1},
  };
  for (const Order& c : kCases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " against " << c.b;
    // The swapped call must give the negated result: the row for 2.10 and 2.9 with 1 also demands
    // -1 for 2.9 against 2.10, and a row with 0 must be equal both ways.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " against " << c.a;
  }
}

TEST(ReleaseVersionTest, OnlyDottedNumbersAreVersions) {
  for (const char* good : {"1", "2.0", "2.10.3", "0.0.0.1", "007"}) {
    EXPECT_TRUE(IsVersion(good)) << good;
  }
  for (const char* bad : {"", ".", "2.", ".2", "2..0", "v2.0", "2.0-beta", "2.0 ", " 2.0", "2,0",
                          "+2", "-1", "2.0\n"}) {
    EXPECT_FALSE(IsVersion(bad)) << bad;
  }
  // Pins the limit from both sides: 64 digits pass and 65 do not.
  EXPECT_TRUE(IsVersion(std::string(kMaxVersionLength, '1')));
  EXPECT_FALSE(IsVersion(std::string(kMaxVersionLength + 1, '1')));
}

}  // namespace

}  // namespace updater
