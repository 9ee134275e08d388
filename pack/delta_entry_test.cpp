/*
 * Builds real packages in a temporary folder with AddChangedFile and reads them back with minizip.
 * One test puts a patched and a whole entry in the same package and recovers both new files; the
 * other checks that an unreadable base is reported with a system error.
 */
#include "pack/delta_entry.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <string>

#include "core/delta/memory_streams.h"
#include "core/delta/patch_applier.h"
#include "core/support/utf8.h"
#include "test_support/temp_folder.h"
#include "test_support/test_bytes.h"

namespace updater {
namespace {

// The uncompressed bytes of the entry `name` of the package at `path`.
std::string EntryBytes(const std::wstring& path, const char* name) {
  // ASSERT macros need a function that returns void, so a failed open does not stop here; minizip
  // answers the null handle with an error and the else branch reports the entry as well.
  unzFile zip = unzOpen64(WideToUtf8(path.c_str()).c_str());
  EXPECT_NE(zip, nullptr);
  std::string bytes;
  // The 1 asks for a case-sensitive match of the name.
  if (unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
    char chunk[4096];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) bytes.append(chunk, got);
    // The loop ends on 0 at the end of the entry or on a negative minizip error; this tells the
    // two apart.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);  // the CRC-32 checked
  } else {
    ADD_FAILURE() << name << " is not in the package";
  }
  unzClose(zip);
  return bytes;
}

TEST(DeltaEntry, ShipsAPatchWhereItPaysAndTheFileWholeElsewhere) {
  TempFolder folder;
  const std::string installed_little = RandomBytes(80000, 1);
  // Four bytes inserted at 500 shift the other 79500, which a patch can still take from the base.
  const std::string little =
      installed_little.substr(0, 500) + "edit" + installed_little.substr(500);
  const std::string unrelated = RandomBytes(20000, 2);
  folder.WriteFile(L"old-little", installed_little);
  folder.WriteFile(L"new-little", little);
  folder.WriteFile(L"old-unrelated", RandomBytes(20000, 3));
  folder.WriteFile(L"new-unrelated", unrelated);

  const std::wstring package = folder.Child(L"update.zip");
  ZipWriter writer;
  ASSERT_TRUE(writer.Create(package));
  ReleaseFile file;
  file.change = FileChange::kChanged;
  file.dosDate = 0x58210000;
  PatchedFile patched;
  SystemError error;
  file.name = L"little.bin";
  ASSERT_TRUE(AddChangedFile(writer, file, folder.Child(L"new-little"), folder.Child(L"old-little"),
                             0.9, &patched, &error));
  EXPECT_TRUE(patched.patched);
  EXPECT_EQ(patched.base_size, installed_little.size());
  file.name = L"unrelated.bin";
  // `patched` still holds true from the first file, so the check below also shows that
  // AddChangedFile resets it.
  ASSERT_TRUE(AddChangedFile(writer, file, folder.Child(L"new-unrelated"),
                             folder.Child(L"old-unrelated"), 0.9, &patched, &error));
  EXPECT_FALSE(patched.patched);
  // A zip's central directory is written at its end, so the package can be read back only after
  // Close.
  ASSERT_TRUE(writer.Close());

  // The entry carries the file's own name but inflates to the patch stream, which has to be
  // applied to the installed bytes to give the new file.
  const std::string patch = EntryBytes(package, "little.bin");
  MemoryPatchInput input(patch);
  MemoryPatchBase base(installed_little);
  StringPatchOutput output;
  EXPECT_EQ(ApplyPatch(input, base, output).error, PatchError::kNone);
  EXPECT_TRUE(output.bytes == little);
  EXPECT_TRUE(EntryBytes(package, "unrelated.bin") == unrelated);
}

// The installed file is read first, so the call fails before anything is added. The nonzero code
// matters to RunPack, which reports the writer's error when it is zero.
TEST(DeltaEntry, SaysWhyAMissingInstalledFileStopsIt) {
  TempFolder folder;
  folder.WriteFile(L"new", "bytes");
  ZipWriter writer;
  ASSERT_TRUE(writer.Create(folder.Child(L"update.zip")));
  ReleaseFile file;
  file.name = L"new";
  PatchedFile patched;
  SystemError error;
  EXPECT_FALSE(AddChangedFile(writer, file, folder.Child(L"new"), folder.Child(L"missing"), 0.9,
                              &patched, &error));
  EXPECT_NE(error.code, 0u);
  (void)writer.Close();  // the package is thrown away with the folder
}

}  // namespace
}  // namespace updater
