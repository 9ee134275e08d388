#include "updater/update_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_folder.h"

namespace updater {

namespace {

// Who starts the run, as FindLesserCaller says it on each platform.
LesserCaller Own() { return LesserCaller(); }
LesserCaller Elevated() {  // Windows: an elevated token; the desktop shell starts unelevated
  LesserCaller caller;
  caller.lesser = caller.known = true;
  return caller;
}
LesserCaller ThroughSudo() {  // Linux: root for user 1000
  LesserCaller caller = Elevated();
  caller.user = caller.group = 1000;
  return caller;
}
LesserCaller HalfKnown() {  // SUDO_UID without SUDO_GID
  LesserCaller caller;
  caller.lesser = true;
  caller.user = 1000;
  return caller;
}

TEST(DecideRelaunch, ARunForALesserCallerStartsOnlyItsFoldersProgramsAsTheCaller) {
  TempFolder folder;
  const std::wstring app = folder.Child(L"app");
  const std::wstring outside = Native(L"|home|user|prog");
  const struct {
    const char* what;
    std::wstring program;
    LesserCaller caller;
    RelaunchRefusal refusal;
  } kCases[] = {
      {"the caller's own run: anything", outside, Own(), RelaunchRefusal::kNone},
      {"elevated, the folder's program", app, Elevated(), RelaunchRefusal::kNone},
      {"sudo, the folder's program", app, ThroughSudo(), RelaunchRefusal::kNone},
      {"elevated, a program elsewhere", outside, Elevated(), RelaunchRefusal::kOutsideFolder},
      {"sudo, a program elsewhere", outside, ThroughSudo(), RelaunchRefusal::kOutsideFolder},
      {"a way out of the folder", folder.Child(L"..|prog"), ThroughSudo(),
       RelaunchRefusal::kOutsideFolder},
      {"the folder itself", folder.path(), ThroughSudo(), RelaunchRefusal::kOutsideFolder},
      {"the key", folder.Child(L"updater.pub"), Elevated(), RelaunchRefusal::kOutsideFolder},
      {"a caller known by halves", app, HalfKnown(), RelaunchRefusal::kCallerUnknown},
      {"by halves, elsewhere", outside, HalfKnown(), RelaunchRefusal::kOutsideFolder},
  };
  for (const auto& c : kCases) {
    std::wstring start;
    EXPECT_EQ(DecideRelaunch(c.program, folder.path(), c.caller, &start), c.refusal) << c.what;
    if (c.refusal == RelaunchRefusal::kNone) {
      EXPECT_EQ(start, c.program) << c.what;
    }
  }
}

}  // namespace

}  // namespace updater
