#include "core/extraction/known_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/os/paths.h"
#include "core/path/path_text.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

TEST(KnownNames, OnlyANameNoSpellingOfWhichIsListedOrMadeIsSurelyAbsent) {
  TempFolder folder;
  folder.WriteFile(L"Listed.txt", "x");
  ASSERT_TRUE(CreateSingleFolder(folder.Child(L"sub").c_str()));
  folder.WriteFile(L"sub/inner.txt", "x");
  KnownNames names;
  EXPECT_TRUE(names.SurelyAbsent(folder.Child(L"new.txt")));
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"Listed.txt")));
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"sub")));  // a folder is a name too
  // Where names ignore case this is the same file; elsewhere it costs one call more.
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"LISTED.TXT")));
  EXPECT_TRUE(names.SurelyAbsent(JoinPath(folder.Child(L"sub"), L"other.txt")));
  EXPECT_FALSE(names.SurelyAbsent(JoinPath(folder.Child(L"sub"), L"inner.txt")));

  // Listed once: what appears later is known only when the target made it.
  names.Made(folder.Child(L"new.txt"));
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"new.txt")));
  folder.WriteFile(L"behind.txt", "x");
  EXPECT_TRUE(names.SurelyAbsent(folder.Child(L"behind.txt")));
}

TEST(KnownNames, AFolderThatIsNotThereHoldsNothingUntilSomethingMakesIt) {
  TempFolder folder;
  KnownNames names;
  const std::wstring made = folder.Child(L"made");
  EXPECT_TRUE(names.SurelyAbsent(JoinPath(made, L"a.txt")));
  // Made by someone else, it is listed again.
  ASSERT_TRUE(CreateSingleFolder(made.c_str()));
  folder.WriteFile(L"made/a.txt", "x");
  names.Made(made);
  EXPECT_FALSE(names.SurelyAbsent(made));
  EXPECT_FALSE(names.SurelyAbsent(JoinPath(made, L"a.txt")));
  EXPECT_TRUE(names.SurelyAbsent(JoinPath(made, L"b.txt")));

  const std::wstring empty = folder.Child(L"empty");
  ASSERT_TRUE(CreateSingleFolder(empty.c_str()));
  names.MadeEmptyFolder(empty);
  EXPECT_TRUE(names.SurelyAbsent(JoinPath(empty, L"a.txt")));
  EXPECT_FALSE(names.SurelyAbsent(empty));
}

TEST(KnownNames, AFolderThatCannotBeReadKnowsNothing) {
  TempFolder folder;
  folder.WriteFile(L"file", "x");
  KnownNames names;
  // A file where a folder should be: not listed, not missing.
  EXPECT_FALSE(names.SurelyAbsent(JoinPath(folder.Child(L"file"), L"a.txt")));
}

TEST(KnownNames, PastTheMostNamesNothingIsSurelyAbsent) {
  TempFolder folder;
  KnownNames names;
  ASSERT_TRUE(names.SurelyAbsent(folder.Child(L"last")));
  for (std::size_t i = 0; i <= KnownNames::kMostNames; ++i) {
    names.Made(folder.Child(L"f" + std::to_wstring(i)));
  }
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"f7")));
  EXPECT_FALSE(names.SurelyAbsent(folder.Child(L"last")));
}

}  // namespace

}  // namespace updater
