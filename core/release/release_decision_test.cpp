/*
 * Runs DecideRelease over tables of package and installed states built in memory, with no record
 * file read. Small builders make the states, and each row gives the one refusal expected, so the
 * tables also fix which reason wins when two could apply. The first table leaves products out; the
 * second adds them to the same version rules.
 */
#include "core/release/release_decision.h"

#include <gtest/gtest.h>

namespace updater {

namespace {

// A default state is an absent record: `present` is false, while `readable` stays true and so does
// not count as damage.
ReleaseState None() { return ReleaseState(); }

// Both flags matter: DecideRelease looks at `readable` only for a record that is present.
ReleaseState Broken() {
  ReleaseState state;
  state.present = true;
  state.readable = false;
  return state;
}

// An empty `since` makes a full package, one that may go over any older release or over none.
ReleaseState Release(const char* version, const char* since = "") {
  ReleaseState state;
  state.present = true;
  state.header.release = version;
  state.header.since = since;
  return state;
}

struct Case {
  const char* what;
  ReleaseState package;
  ReleaseState installed;
  ReleaseRefusal refusal;
};

// Versions compare part by part as numbers: 2.9 is older than 2.10, and 2.0.0 equals 2. Package
// 2.1 since 2.0 passes over 2.0 and over 2.1, is the wrong release over 1.0, and over 2.2 is
// reported as a downgrade, because age is checked before `since`.
TEST(ReleaseDecisionTest, TheInstalledReleaseDecidesEveryPackage) {
  const Case kCases[] = {
      {"no record on either side: as before", None(), None(), ReleaseRefusal::kNone},
      {"a full package over no record", Release("2.0"), None(), ReleaseRefusal::kNone},
      {"a newer full package", Release("2.1"), Release("2.0"), ReleaseRefusal::kNone},
      {"the same version (repair)", Release("2.0"), Release("2.0"), ReleaseRefusal::kNone},
      {"the same version spelled longer", Release("2.0.0"), Release("2"), ReleaseRefusal::kNone},
      {"an older package", Release("1.0"), Release("2.0"), ReleaseRefusal::kDowngrade},
      {"2.9 over 2.10", Release("2.9"), Release("2.10"), ReleaseRefusal::kDowngrade},
      {"a since package over its release", Release("2.1", "2.0"), Release("2.0"),
       ReleaseRefusal::kNone},
      {"a since package over its own result", Release("2.1", "2.0"), Release("2.1"),
       ReleaseRefusal::kNone},
      {"a since package over an older release", Release("2.1", "2.0"), Release("1.0"),
       ReleaseRefusal::kWrongRelease},
      {"a since package over a newer release", Release("2.1", "2.0"), Release("2.2"),
       ReleaseRefusal::kDowngrade},
      {"a since package over no record", Release("2.1", "2.0"), None(),
       ReleaseRefusal::kWrongRelease},
      {"a since package over 2.0.0", Release("2.1", "2.0"), Release("2.0.0"),
       ReleaseRefusal::kNone},
      {"no record over a versioned installation", None(), Release("2.0"),
       ReleaseRefusal::kNoRelease},
      {"a damaged package record", Broken(), Release("2.0"), ReleaseRefusal::kUnreadable},
      {"a damaged package record over nothing", Broken(), None(), ReleaseRefusal::kUnreadable},
      {"a damaged installed record", Release("2.1"), Broken(), ReleaseRefusal::kUnreadable},
      {"no record over a damaged one", None(), Broken(), ReleaseRefusal::kUnreadable},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and `what` tells which row failed.
  for (const Case& c : kCases) {
    EXPECT_EQ(DecideRelease(c.package, c.installed), c.refusal) << c.what;
  }
}

ReleaseState Product(const char* product, const char* version, const char* since = "") {
  ReleaseState state = Release(version, since);
  state.header.product = product;
  return state;
}

// The product is checked before the version, so another product's 2.0 is refused even over an
// installed 2.0. Names must match byte for byte, "app" not being "App". A package without a record
// gives kNoRelease, since that check comes earlier still.
TEST(ReleaseDecisionTest, AnInstalledProductAcceptsOnlyItsOwnPackages) {
  const Case kCases[] = {
      {"the same product, newer", Product("App", "2.1"), Product("App", "2.0"),
       ReleaseRefusal::kNone},
      {"the same product, older", Product("App", "1.0"), Product("App", "2.0"),
       ReleaseRefusal::kDowngrade},
      {"another product, newer", Product("Other", "3.0"), Product("App", "2.0"),
       ReleaseRefusal::kWrongProduct},
      {"another product, same version", Product("Other", "2.0"), Product("App", "2.0"),
       ReleaseRefusal::kWrongProduct},
      {"names differ in case", Product("app", "2.1"), Product("App", "2.0"),
       ReleaseRefusal::kWrongProduct},
      {"a package naming no product", Release("2.1"), Product("App", "2.0"),
       ReleaseRefusal::kWrongProduct},
      {"a package without a record", None(), Product("App", "2.0"), ReleaseRefusal::kNoRelease},
      {"an installation naming no product takes any", Product("Other", "2.1"), Release("2.0"),
       ReleaseRefusal::kNone},
      {"and still refuses a downgrade", Product("Other", "1.0"), Release("2.0"),
       ReleaseRefusal::kDowngrade},
      {"a product over no record", Product("App", "2.0"), None(), ReleaseRefusal::kNone},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DecideRelease(c.package, c.installed), c.refusal) << c.what;
  }
}

}  // namespace

}  // namespace updater
