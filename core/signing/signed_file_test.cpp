/*
 * Drives the check of a signed download from key file to finished copy, on real files in two
 * temporary folders, one standing for the download side and one for the install side. The fixture
 * writes a key, a six-byte package and its signature, and each test then spoils or moves one piece
 * and looks at the outcome in the record. The listing of the install folder shows whether a copy
 * was left behind. Two tests call the size check and the room check directly, and the last one
 * loads its own keys without the fixture.
 */
#include "core/signing/signed_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/extraction/partial_file.h"
#include "core/os/files.h"
#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "test_support/minisign_vectors.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

class VerifiedCopyTest : public ::testing::Test {
 protected:
  // The key is loaded once, after its file is written, so a test that rewrites the package still
  // checks it against the key it began with.
  VerifiedCopyTest() {
    install_.WriteFile(L"updater.pub", kPublicKey);
    downloads_.WriteFile(L"package.zip", "hello\n");
    downloads_.WriteFile(L"package.zip.minisig", SignatureText());
    key_ = LoadSigningKey(install_.Child(L"updater.pub"));
  }

  // A result of just "updater.pub" proves that no temporary copy remains, since the fixture puts
  // nothing else in this folder.
  std::vector<std::wstring> InstallNames() const { return NamesIn(install_.path()); }

  TempFolder install_;
  TempFolder downloads_;
  SigningKey key_;
};

TEST_F(VerifiedCopyTest, CopyHoldsTheCheckedBytesUnderATemporaryNameUntilMoved) {
  // Checked first, because a key that failed to load would otherwise show up further down as a
  // refused copy.
  ASSERT_TRUE(key_.present && key_.usable);
  SignedFileRecord record;
  VerifiedCopy copy =
      VerifiedCopy::Make(downloads_.Child(L"package.zip"), install_.path(), key_, &record);
  ASSERT_TRUE(copy.valid());
  EXPECT_EQ(record.outcome, SignedOutcome::kVerified);
  EXPECT_EQ(record.signedBy, L"9C9995EBBCEC5F45");
  EXPECT_EQ(record.trustedComment, L"timestamp:1797370731\tfile:f.txt\thashed");
  EXPECT_TRUE(IsPartialFileName(std::filesystem::path(FsPath(copy.path())).filename().wstring()));

  // Read back through the handle the run keeps, not by name.
  char bytes[16] = {};
  // The buffer is larger than the six bytes expected, so surplus bytes in the copy would be read
  // too and fail the comparison.
  std::size_t got = 0;
  ASSERT_TRUE(ReadFromFile(copy.file(), bytes, sizeof(bytes), &got));
  EXPECT_EQ(std::string(bytes, got), "hello\n");

  ASSERT_TRUE(copy.MoveTo(install_.Child(L"update.zip")));
  // Closed before the read by name, so the test sees what stays on disk once the handle is gone.
  copy.Close();
  EXPECT_EQ(install_.ReadFile(L"update.zip"), "hello\n");
}

TEST_F(VerifiedCopyTest, CopyThatIsNotMovedIsGoneWhenDropped) {
  SignedFileRecord record;
  {
    // The inner block ends the life of the copy before the folder is listed; in the same scope the
    // temporary file would still be there.
    VerifiedCopy copy =
        VerifiedCopy::Make(downloads_.Child(L"package.zip"), install_.path(), key_, &record);
    ASSERT_TRUE(copy.valid());
  }
  EXPECT_EQ(InstallNames(), std::vector<std::wstring>{L"updater.pub"});
  EXPECT_EQ(downloads_.ReadFile(L"package.zip"), "hello\n");
}

TEST_F(VerifiedCopyTest, RefusedFileLeavesNoCopyAndItsDownloadUntouched) {
  // The signature beside it still belongs to "hello\n", so the added "!" alone causes the refusal.
  downloads_.WriteFile(L"package.zip", "hello!\n");
  SignedFileRecord record;
  VerifiedCopy copy =
      VerifiedCopy::Make(downloads_.Child(L"package.zip"), install_.path(), key_, &record);
  EXPECT_FALSE(copy.valid());
  EXPECT_EQ(record.outcome, SignedOutcome::kBadSignature);
  // Assigning an empty copy drops whatever the refused one still held, so the listing below is
  // taken after its cleanup.
  copy = VerifiedCopy();
  EXPECT_EQ(InstallNames(), std::vector<std::wstring>{L"updater.pub"});
  EXPECT_EQ(downloads_.ReadFile(L"package.zip"), "hello!\n");
}

TEST_F(VerifiedCopyTest, SourceRemovalNeverTakesAFileThatHasTakenItsNameSince) {
  SignedFileRecord record;
  VerifiedCopy copy =
      VerifiedCopy::Make(downloads_.Child(L"package.zip"), install_.path(), key_, &record);
  ASSERT_TRUE(copy.valid());
  downloads_.WriteFile(L"other.zip", "someone else's\n");
  // Passing an error code keeps a refused rename from throwing; both results are valid here and
  // the test branches on them.
  std::error_code error;
  // Windows refuses the rename while the updater holds the download; Linux allows it.
  std::filesystem::rename(FsPath(downloads_.Child(L"other.zip")),
                          FsPath(downloads_.Child(L"package.zip")), error);
  const bool replaced = !error;
  // The source may be removed only while its name still leads to the file that was opened, so a
  // successful rename must make this false.
  EXPECT_EQ(copy.RemoveSource(), !replaced);
  copy = VerifiedCopy();
  if (replaced) {
    EXPECT_EQ(downloads_.ReadFile(L"package.zip"), "someone else's\n");
  } else {
    EXPECT_FALSE(downloads_.Exists(L"package.zip"));
  }
}

TEST_F(VerifiedCopyTest, AFileLongerOrShorterThanWhenOpenedIsRefusedAsChanged) {
  SignedFileRecord record;
  // The record is the only argument below that says where the signature lies, so it is filled in
  // by hand here.
  record.signatureFile = downloads_.Child(L"package.zip.minisig");
  for (const std::uint64_t size : {5u, 7u}) {
    // Opened anew for each size, so no check starts from a read position that an earlier one left
    // behind.
    const NativeHandle file = OpenFileForReading(downloads_.Child(L"package.zip").c_str());
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(CheckSignedFile(file, size, key_, NativeHandle(), &record),
              SignedOutcome::kFileChanged)
        << size;
  }
  const NativeHandle file = OpenFileForReading(downloads_.Child(L"package.zip").c_str());
  // The control case: "hello\n" is 6 bytes, so with the true size the same file, key and record
  // pass, and the size alone explains the refusals of 5 and 7.
  EXPECT_EQ(CheckSignedFile(file, 6, key_, NativeHandle(), &record), SignedOutcome::kVerified);
}

TEST_F(VerifiedCopyTest, ACopyThatWouldLeaveLessThanTheReserveIsRefusedBeforeItIsMade) {
  SystemError error;
  // Here kVerified means only that there is room enough; no signature is involved.
  EXPECT_EQ(CheckRoomFor(1, install_.path(), &error), SignedOutcome::kVerified);
  // 2 to the power 62 bytes is 4 EiB, far beyond the free space of an ordinary volume.
  EXPECT_EQ(CheckRoomFor(std::uint64_t{1} << 62, install_.path(), &error), SignedOutcome::kNoRoom);
  // Where the free space cannot be asked for, the answer is also kNoRoom, and the system's error
  // code tells why.
  EXPECT_EQ(CheckRoomFor(1, install_.Child(L"missing"), &error), SignedOutcome::kNoRoom);
  EXPECT_NE(error.code, 0u);
}

TEST_F(VerifiedCopyTest, WhatIsHandedInIsRefusedWhereItIsNoRegularFile) {
  ASSERT_TRUE(CreateSingleFolder(downloads_.Child(L"folder.zip").c_str()));
  downloads_.WriteFile(L"folder.zip.minisig", SignatureText());
  ASSERT_TRUE(CreateSingleFolder(downloads_.Child(L"unsigned.zip.minisig").c_str()));
  downloads_.WriteFile(L"unsigned.zip", "hello\n");
  // Each case breaks one thing: the package is a folder, the signature is a folder, or the package
  // is absent.
  const struct {
    const wchar_t* name;
    SignedOutcome outcome;
  } kCases[] = {
      {L"folder.zip", SignedOutcome::kFileNotRegular},
      {L"unsigned.zip", SignedOutcome::kSignatureNotRegular},
      {L"missing.zip", SignedOutcome::kFileUnreadable},
  };
  for (const auto& c : kCases) {
    // A new record for each case, so an outcome cannot carry over from the one before.
    SignedFileRecord record;
    EXPECT_FALSE(
        VerifiedCopy::Make(downloads_.Child(c.name), install_.path(), key_, &record).valid());
    EXPECT_EQ(record.outcome, c.outcome) << c.name;
  }
  EXPECT_EQ(InstallNames(), std::vector<std::wstring>{L"updater.pub"});
  EXPECT_EQ(downloads_.ReadFile(L"unsigned.zip"), "hello\n");
}

// The two states must stay apart: with no key file `present` is false, while a damaged one is
// present but not usable and must not pass for absent.
TEST(SigningKey, AbsentKeyMeansUnsignedAndAnUnreadableOneRefusesEverything) {
  TempFolder folder;
  EXPECT_FALSE(LoadSigningKey(folder.Child(L"updater.pub")).present);
  folder.WriteFile(L"updater.pub", "untrusted comment: not a key\nAAAA\n");
  const SigningKey broken = LoadSigningKey(folder.Child(L"updater.pub"));
  EXPECT_TRUE(broken.present);
  EXPECT_FALSE(broken.usable);
  // Package and signature match each other, so the refusal below can come only from the key.
  folder.WriteFile(L"package.zip", "hello\n");
  folder.WriteFile(L"package.zip.minisig", SignatureText());
  SignedFileRecord record;
  EXPECT_FALSE(
      VerifiedCopy::Make(folder.Child(L"package.zip"), folder.path(), broken, &record).valid());
  EXPECT_EQ(record.outcome, SignedOutcome::kKeyUnusable);
}

}  // namespace

}  // namespace updater
