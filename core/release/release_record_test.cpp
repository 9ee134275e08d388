/*
 * Checks the record's writer and parser against each other and the parser against hand-written
 * text. Most of the tests go through Parse, which cuts the text into small pieces so that lines
 * and their ends fall across calls to Write, and then asks Finish for the verdict. The refusal
 * tables hold records that differ from a good one in a single point where they can, so that a
 * failure points to one rule.
 */
#include "core/release/release_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace updater {

namespace {

// Has the form of a digest, which is all the parser checks; it belongs to no content.
const std::string kDigest(64, 'a');

// Feeds `text` in pieces of `piece` bytes; the parser's verdict and the file lines it handed on.
bool Parse(const std::string& text, std::size_t piece, ReleaseHeader* header,
           std::vector<ReleaseFileLine>* files) {
  ReleaseRecordParser parser([files](const ReleaseFileLine& line) {
    files->push_back(line);
    return true;
  });
  for (std::size_t at = 0; at < text.size(); at += piece) {
    // The last piece may be shorter than the others. A refusal here returns early: `header` keeps
    // what it held before, while `files` keeps the lines already handed on.
    if (!parser.Write(text.data() + at, std::min(piece, text.size() - at))) return false;
  }
  const bool whole = parser.Finish();
  *header = parser.header();
  return whole;
}

TEST(ReleaseRecordTest, AWrittenRecordReadsBackInPiecesOfAnySize) {
  ReleaseHeader header;
  header.release = "2.1";
  header.since = "2.0";
  // The names include a space and letters outside ASCII, and one size is zero, a valid number.
  const std::vector<ReleaseFileLine> files = {{"app.exe", 12345, kDigest},
                                              {"read me.txt", 0, std::string(64, '0')},
                                              {"\xc3\xa9t\xc3\xa9.dat", 7, kDigest}};
  const std::string text = ReleaseRecordText(header, files);
  // With one byte at a time each line must be put together over many calls; with the whole text
  // one call holds several lines.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) {
    ReleaseHeader read;
    std::vector<ReleaseFileLine> listed;
    ASSERT_TRUE(Parse(text, piece, &read, &listed)) << piece;
    EXPECT_EQ(read.release, "2.1");
    EXPECT_EQ(read.since, "2.0");
    ASSERT_EQ(listed.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(listed[i].name, files[i].name);
      EXPECT_EQ(listed[i].size, files[i].size);
      EXPECT_EQ(listed[i].sha256, files[i].sha256);
    }
  }
}

// The header asks for format 1, but the folder in "sub/app.exe" raises the record to format 2; in
// format 1 the parser would refuse that name.
TEST(ReleaseRecordTest, APatchedFileReadsBackWithItsBase) {
  ReleaseHeader header;
  header.release = "2.1";
  header.since = "2.0";
  ReleaseFileLine patched{"sub/app.exe", 12345, kDigest};
  patched.patched = true;
  patched.base_size = 12000;
  patched.base_sha256 = std::string(64, 'b');
  const std::string text = ReleaseRecordText(header, {{"a.txt", 1, kDigest}, patched});
  // The base's size and hash stand in the patch line and the result's in the file line right after
  // it, so 12000 and 12345 must not change places.
  EXPECT_NE(text.find("patch 12000 " + patched.base_sha256 + " sub/app.exe\nfile 12345 "),
            std::string::npos);
  ReleaseHeader read;
  std::vector<ReleaseFileLine> listed;
  ASSERT_TRUE(Parse(text, 7, &read, &listed));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_FALSE(listed[0].patched);
  EXPECT_TRUE(listed[1].patched);
  EXPECT_EQ(listed[1].name, "sub/app.exe");
  EXPECT_EQ(listed[1].size, 12345u);
  EXPECT_EQ(listed[1].base_size, 12000u);
  EXPECT_EQ(listed[1].base_sha256, patched.base_sha256);
}

// The line of CR and LF alone is empty once the CR is dropped, and is skipped. "release 3.0" has
// no line end, so it is taken only by Finish.
TEST(ReleaseRecordTest, AHandWrittenRecordMayUseCrLfCommentsAndNoFinalLineEnd) {
  ReleaseHeader header;
  std::vector<ReleaseFileLine> files;
  EXPECT_TRUE(
      Parse("updater-release 1\r\n# laid by the installer\r\n\r\nrelease 3.0", 4, &header, &files));
  EXPECT_EQ(header.release, "3.0");
  EXPECT_EQ(header.since, "");
  EXPECT_TRUE(files.empty());
}

TEST(ReleaseRecordTest, MalformedRecordsAreRefused) {
  // A well-formed line, so a record that holds it is refused for its order or for the patch before
  // it.
  const std::string file = "file 1 " + kDigest + " a.txt\n";
  const char* const kFirst = "updater-release 1\n";
  // Some rows fail only in Finish: the empty text, the format line alone, and the patch with no
  // file after it. The size of twenty nines is too large for 64 bits. The line of 4097 '#' is
  // refused although it is a comment, because the length is checked before the kind of line.
  const std::string kCases[] = {
      "",
      "updater-release 3\nrelease 1.0\n",
      "updater-release 2 \nrelease 1.0\n",
      "release 1.0\n",
      std::string(kFirst),
      std::string(kFirst) + "release\n",
      std::string(kFirst) + "release 1.0 beta\n",
      std::string(kFirst) + "release v1\n",
      std::string(kFirst) + "release 1.0\nrelease 1.0\n",
      std::string(kFirst) + "release 1.0\nsince 0.9\nsince 0.9\n",
      std::string(kFirst) + file + "release 1.0\n",
      std::string(kFirst) + "release 1.0\n" + file + "since 0.9\n",
      std::string(kFirst) + "release 1.0\nversion 1.0\n",
      std::string(kFirst) + "release 1.0\nfile x " + kDigest + " a.txt\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + kDigest + "\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + std::string(64, 'A') + " a.txt\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + kDigest.substr(1) + " a.txt\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + kDigest + " sub/a.txt\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + kDigest + " ..\n",
      std::string(kFirst) + "release 1.0\nfile 99999999999999999999 " + kDigest + " a\n",
      std::string(kFirst) + "release 1.0\n" + std::string(kMaxReleaseLineBytes + 1, '#') + "\n",
      std::string(kFirst) + "release 1.0\nfile 1 " + kDigest + " a" + std::string(1, '\0') + "\n",
      // A patch line names the file line right after it, and only that one.
      std::string(kFirst) + "release 1.0\npatch 1 " + kDigest + " a.txt\n",
      std::string(kFirst) + "release 1.0\npatch 1 " + kDigest + " b.txt\n" + file,
      std::string(kFirst) + "release 1.0\npatch 1 " + kDigest + " a.txt\npatch 1 " + kDigest +
          " a.txt\n" + file,
      std::string(kFirst) + "release 1.0\npatch x " + kDigest + " a.txt\n" + file,
      std::string(kFirst) + "release 1.0\npatch 1 " + kDigest.substr(1) + " a.txt\n" + file,
      std::string(kFirst) + "patch 1 " + kDigest + " a.txt\nrelease 1.0\n" + file,
  };
  for (const std::string& text : kCases) {
    ReleaseHeader header;
    std::vector<ReleaseFileLine> files;
    EXPECT_FALSE(Parse(text, 5, &header, &files)) << text;
  }
}

TEST(ReleaseRecordTest, AReleaseWithFoldersIsWrittenInTheSecondFormatAndReadsBack) {
  ReleaseHeader header;
  header.release = "2.0";
  const std::vector<ReleaseFileLine> files = {{"app.exe", 1, kDigest},
                                              {"platforms/qwindows.dll", 2, kDigest},
                                              {"locales/fr/\xc3\xa9t\xc3\xa9 1.mo", 3, kDigest}};
  const std::string text = ReleaseRecordText(header, files);
  // The format line is 17 characters long, so 18 takes in its line end and rules out anything
  // after the number.
  EXPECT_EQ(text.substr(0, 18), "updater-release 2\n");
  ReleaseHeader read;
  std::vector<ReleaseFileLine> listed;
  ASSERT_TRUE(Parse(text, 7, &read, &listed));
  EXPECT_EQ(read.format, 2);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].name, "locales/fr/\xc3\xa9t\xc3\xa9 1.mo");
  // A flat release keeps the first format, which every updater reads.
  EXPECT_EQ(ReleaseRecordText(header, {{"app.exe", 1, kDigest}}).substr(0, 18),
            "updater-release 1\n");
}

TEST(ReleaseRecordTest, TheSecondFormatRefusesPathsThatLeaveTheFolder) {
  const std::string head = "updater-release 2\nrelease 1.0\nfile 1 " + kDigest + " ";
  // Each name is tried both in a whole record and on IsReleasePath alone, so that the parser is
  // seen to apply the rule. The empty name leaves a line that ends with the space after the
  // digest.
  for (const char* name : {"../a.txt", "a/../../b", "/abs.txt", "C:x.txt", "c:/x.txt", "a//b", "a/",
                           "./a", "a/.", "a\\b", "a/\x01b", ""}) {
    ReleaseHeader header;
    std::vector<ReleaseFileLine> files;
    EXPECT_FALSE(Parse(head + name + "\n", 9, &header, &files)) << name;
    EXPECT_FALSE(IsReleasePath(name)) << name;
  }
  // A colon is accepted in "x/y:z" because the drive check looks at the first part only.
  for (const char* name : {"a", "a b/c d.txt", "deep/er/still/x", "x/y:z"}) {
    EXPECT_TRUE(IsReleasePath(name)) << name;
  }
}

TEST(ReleaseRecordTest, AProductIsOneLineBeforeTheFilesAndReadsBack) {
  ReleaseHeader header;
  header.release = "2.1";
  header.product = "My App \xc3\xa9";
  const std::string text = ReleaseRecordText(header, {{"a.txt", 1, kDigest}});
  // Compares the whole text, which fixes the order of the lines: release, product, then files.
  EXPECT_EQ(text, "updater-release 1\nrelease 2.1\nproduct My App \xc3\xa9\nfile 1 " + kDigest +
                      " a.txt\n");
  ReleaseHeader read;
  std::vector<ReleaseFileLine> files;
  ASSERT_TRUE(Parse(text, 2, &read, &files));
  EXPECT_EQ(read.product, "My App \xc3\xa9");
  ASSERT_EQ(files.size(), 1u);

  const std::string kFirst = "updater-release 1\nrelease 1.0\n";
  // "product" without a space has no value to split off, and "product " has an empty one. The
  // others are a second product, one after a file line, and a name with a tab, which is a control
  // character.
  const std::string kRefused[] = {
      kFirst + "product\n",
      kFirst + "product \n",
      kFirst + "product a\nproduct a\n",
      kFirst + "file 1 " + kDigest + " a.txt\nproduct a\n",
      kFirst + "product a\tb\n",
  };
  for (const std::string& refused : kRefused) {
    EXPECT_FALSE(Parse(refused, 3, &read, &files)) << refused;
  }
}

// The text after "# " never gets a line end, so only the limit inside Write can stop it. The
// comment starts with 2 bytes; three pieces bring it to 3074, and the fourth would make 4098, over
// the 4097 the buffer may hold, so that call returns false.
TEST(ReleaseRecordTest, ALineLongerThanTheLimitIsRefusedBeforeItIsKept) {
  ReleaseRecordParser parser;
  const std::string first = "updater-release 1\nrelease 1.0\n# ";
  ASSERT_TRUE(parser.Write(first.data(), first.size()));
  const std::string piece(1024, 'x');
  bool accepted = true;
  for (int i = 0; i < 64 && accepted; ++i) accepted = parser.Write(piece.data(), piece.size());
  EXPECT_FALSE(accepted);
  // The failure stays: Finish cannot turn a refused record into a good one, although its release
  // was read.
  EXPECT_FALSE(parser.Finish());
}

}  // namespace

}  // namespace updater
