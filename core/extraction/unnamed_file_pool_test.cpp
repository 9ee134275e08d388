#include "core/extraction/unnamed_file_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/os/files.h"
#include "core/path/path_text.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(UnnamedFilePool, GivesDistinctFilesThatAppearOnlyOnceNamed) {
  TempFolder folder;
  bool unsupported = false;
  const bool possible = CreateUnnamedFile(folder.path().c_str(), &unsupported).valid();
  std::vector<NativeHandle> taken;
  {
    UnnamedFilePool pool(folder.path());
    // Taken as the pool makes them: it never waits, an empty pool gives an invalid file.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(possible ? 10 : 0);
    do {
      NativeHandle file = pool.Take();
      if (file.valid()) {
        taken.push_back(std::move(file));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } while (taken.size() < 3 * UnnamedFilePool::kAhead &&
             std::chrono::steady_clock::now() < deadline);
    // The pool ends with files still waiting: they close unnamed.
  }
  if (!possible) {
    // Where the system makes none, the pool gives none and leaves the caller to make its own.
    EXPECT_TRUE(unsupported);
    EXPECT_TRUE(taken.empty());
    return;
  }
  EXPECT_EQ(NamesIn(folder.path()).size(), 0u);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_TRUE(taken[i].valid()) << i;
    const std::string data = "file " + std::to_string(i);
    ASSERT_TRUE(WriteToFile(taken[i], data.data(), data.size()));
    ASSERT_TRUE(NameUnnamedFile(taken[i], JoinPath(folder.path(), std::to_wstring(i)).c_str()));
  }
  taken.clear();
  EXPECT_EQ(NamesIn(folder.path()).size(), 3 * UnnamedFilePool::kAhead);
  EXPECT_EQ(folder.ReadFile(L"5"), "file 5");
}

TEST(UnnamedFilePool, AFolderThatCannotHoldThemGivesInvalidFiles) {
  TempFolder folder;
  UnnamedFilePool pool(folder.Child(L"missing"));
  EXPECT_FALSE(pool.Take().valid());
  EXPECT_FALSE(pool.Take().valid());
}

}  // namespace

}  // namespace updater
