/*
 * Runs a copy with its signature check in real temporary folders, one for the install and one for
 * the download. Each case writes the key and the download, starts the copy, reads through it while
 * its thread may still be working, and then asks for the verdict. What is left in the install
 * folder shows whether the copy was kept or removed.
 */
#include "core/signing/checking_copy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/files.h"
#include "test_support/case_name.h"
#include "test_support/minisign_vectors.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

struct CheckingCase {
  const char* name;
  const char* download;
  const char* signature;  // null: none
  // What Start must return; when false, the outcome is already in the record and no verdict is
  // asked for.
  bool started;
  SignedOutcome outcome;
};

const CheckingCase kCases[] = {
    {"the signed bytes", "hello\n", "vector", true, SignedOutcome::kVerified},
    {"bytes changed after signing", "hello!\n", "vector", true, SignedOutcome::kBadSignature},
    {"no signature", "hello\n", nullptr, false, SignedOutcome::kSignatureMissing},
};

class CheckingCopyTest : public ::testing::TestWithParam<CheckingCase> {
 protected:
  std::vector<std::wstring> InstallNames() const { return NamesIn(install_.path()); }

  TempFolder install_;
  TempFolder downloads_;
};

TEST_P(CheckingCopyTest, ReadsGiveTheCopysBytesAndOnlyASignatureThatHoldsKeepsThem) {
  const CheckingCase& test = GetParam();
  install_.WriteFile(L"updater.pub", kPublicKey);
  downloads_.WriteFile(L"package.zip", test.download);
  // Only null or not matters here: the same signature text is written for each case that has one.
  if (test.signature != nullptr) downloads_.WriteFile(L"package.zip.minisig", SignatureText());
  const SigningKey key = LoadSigningKey(install_.Child(L"updater.pub"));
  // Declared outside the block because the record must outlive the copy that writes to it.
  SignedFileRecord record;
  VerifiedCopy verified;
  {
    CheckingCopy checking;
    ASSERT_EQ(checking.Start(downloads_.Child(L"package.zip"), install_.path(), key, &record),
              test.started);
    if (!test.started) {
      EXPECT_EQ(record.outcome, test.outcome);
      // Start creates the copy's file before it reads the signature, so this shows that a refusal
      // removes it again.
      EXPECT_EQ(InstallNames(), std::vector<std::wstring>{L"updater.pub"});
      return;
    }
    EXPECT_EQ(checking.Size(), std::string(test.download).size());
    // A read of the end first, as an archive's is, then one from the start.
    char bytes[16] = {};
    std::size_t got = 0;
    // For "hello\n" this asks for 16 bytes at offset 3 and gets the three that remain, "lo\n".
    ASSERT_TRUE(checking.ReadAt(3, bytes, sizeof(bytes), &got));
    EXPECT_EQ(std::string(bytes, got), std::string(test.download).substr(3));
    ASSERT_TRUE(checking.ReadAt(0, bytes, 2, &got));
    EXPECT_EQ(std::string(bytes, got), "he");
    // A read at the very end succeeds with no bytes, which tells the end from a failure.
    ASSERT_TRUE(checking.ReadAt(checking.Size(), bytes, sizeof(bytes), &got));
    EXPECT_EQ(got, 0u);
    const bool holds = checking.Verdict();
    EXPECT_EQ(holds, test.outcome == SignedOutcome::kVerified);
    EXPECT_EQ(record.outcome, test.outcome);
    // Bytes whose signature did not hold are not read any more.
    EXPECT_EQ(checking.ReadAt(0, bytes, 2, &got), holds);
    // Taking the copy moves its handle out, so the destructor at the end of this block no longer
    // removes the file.
    if (holds) verified = checking.TakeVerified();
  }
  if (test.outcome != SignedOutcome::kVerified) {
    EXPECT_EQ(InstallNames(), std::vector<std::wstring>{L"updater.pub"});
    return;
  }
  ASSERT_TRUE(verified.valid());
  std::uint64_t size = 0;
  ASSERT_TRUE(SizeOfFile(verified.file(), &size));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(verified.RemoveSource());
  EXPECT_FALSE(std::filesystem::exists(FsPath(downloads_.Child(L"package.zip"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckingCopyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckingCase>& info) {
                           return CaseName(info.param.name);
                         });

}  // namespace

}  // namespace updater
