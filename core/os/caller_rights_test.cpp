/*
 * Runs IsLesserWindowsStart over a table of starts and compares each verdict with the expected
 * one.
 */
#include <gtest/gtest.h>

#include "core/os/process.h"

namespace updater {

namespace {

TEST(IsLesserWindowsStart, AnElevatedRunIsItsStartersOwnUnlessAnUnelevatedProgramStartedIt) {
  // Each start gives elevated, localSystem, parentKnown and parentElevated in that order; with
  // {true, false, false, false} the parent is unknown, so its false parentElevated does not count
  // and the verdict is false.
  const struct {
    const char* what;
    WindowsStart start;
    bool lesser;
  } kCases[] = {
      {"unelevated: the caller's own rights", {false, false, true, false}, false},
      {"elevated by an unelevated program (runas)", {true, false, true, false}, true},
      {"elevated by an elevated program", {true, false, true, true}, false},
      {"elevated, its starter gone", {true, false, false, false}, false},
      {"the system's account (a service)", {true, true, true, true}, true},
      {"the system's account, starter gone", {true, true, false, false}, true},
      // Wine: every process elevated, started by elevated ones.
      {"under Wine", {true, false, true, true}, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsLesserWindowsStart(c.start), c.lesser) << c.what;
  }
}

}  // namespace

}  // namespace updater
