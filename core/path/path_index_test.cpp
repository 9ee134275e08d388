#include "core/path/path_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/paths.h"

namespace updater {

namespace {

TEST(PathIndex, EveryPathComesBackSpelledAsAddedUnderTheNumberOfItsFirstAddition) {
  // Units of every width the buffer encodes: ASCII, two and three bytes, a surrogate half (a
  // Windows name need not be valid UTF-16), and beyond 16 bits where units are that wide.
  std::vector<std::wstring> paths = {L"/opt/app/readme.txt",
                                     L"",
                                     L"/opt/app/\u00e9t\u00e9/caf\u00e9",
                                     L"/opt/\u4e2d\u6587",
                                     std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x",
                                     std::wstring(300, L'a')};
  if (sizeof(wchar_t) > 2) paths.push_back(std::wstring(1, static_cast<wchar_t>(0x1F600)));
  PathIndex index(L"/opt/app");
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(index.Add(paths[i]), i);
  ASSERT_EQ(index.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(index.PathAt(i), paths[i]);
    EXPECT_EQ(index.Find(paths[i]), i);
    EXPECT_EQ(index.Add(paths[i]), i);  // nothing added twice
  }
  EXPECT_EQ(index.size(), paths.size());
  EXPECT_EQ(index.Find(L"/opt/app/readme.tx"), PathIndex::kNone);
  EXPECT_EQ(index.PathAt(paths.size()), L"");
}

TEST(PathIndex, FindsAsThePlatformComparesNamesAcrossManyPaths) {
  PathIndex index;
  constexpr std::size_t kPaths = 5000;  // enough to grow the table many times
  for (std::size_t i = 0; i < kPaths; ++i) {
    ASSERT_EQ(index.Add(L"/r/Folder" + std::to_wstring(i % 7) + L"/File" + std::to_wstring(i)), i);
  }
  for (std::size_t i = 0; i < kPaths; ++i) {
    const std::wstring path = L"/r/Folder" + std::to_wstring(i % 7) + L"/File" + std::to_wstring(i);
    ASSERT_EQ(index.Find(path), i) << i;
    const std::wstring other =
        L"/r/folder" + std::to_wstring(i % 7) + L"/FILE" + std::to_wstring(i);
    // The other spelling is the same file exactly where the platform ignores case.
    EXPECT_EQ(index.Find(other), SamePath(path, other) ? i : PathIndex::kNone) << i;
  }
  EXPECT_EQ(index.Find(L"/r/Folder0/File" + std::to_wstring(kPaths)), PathIndex::kNone);
}

}  // namespace

}  // namespace updater
