/*
 * Pins down how requests that cannot work are turned away and how an outcome is put into words,
 * with no updater needed on the test machine.
 */
#include "hostkit/start_updater.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(StartUpdater, RequestsThatCannotWorkAreRefusedBeforeAnythingStarts) {
  UpdateRequest none;
  EXPECT_EQ(StartUpdater(none).outcome, StartOutcome::kNoUpdaterGiven);
  UpdateRequest both;
  both.updater = "/opt/app/updater";
  both.elevated = true;
  both.outputFile = "/tmp/updater.log";
  const StartResult refused = StartUpdater(both);
  EXPECT_EQ(refused.outcome, StartOutcome::kElevatedWithOutputFile);
  // Zero because the request itself is at fault and no system call failed; the description then
  // has no error part.
  EXPECT_EQ(refused.systemError, 0);
  EXPECT_EQ(DescribeStart(refused), "an elevated updater cannot be given an output file");
}

TEST(StartUpdater, DescriptionCarriesTheSystemsErrorNumberAndText) {
  // A result left at its defaults stands for success.
  StartResult result;
  EXPECT_EQ(DescribeStart(result), "the updater runs");
  result.outcome = StartOutcome::kUpdaterNotFound;
  result.systemError = 2;
  result.systemMessage = "No such file";
  EXPECT_EQ(DescribeStart(result), "the updater program was not found (error 2: No such file)");
}

}  // namespace
}  // namespace updater
