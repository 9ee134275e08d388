#include "core/release/release_record.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace updater {

namespace {

const std::string kDigest(64, 'a');

// Feeds `text` in pieces of `piece` bytes; the parser's verdict and the file lines it handed on.
bool Parse(const std::string& text, std::size_t piece, ReleaseHeader* header,
           std::vector<ReleaseFileLine>* files) {
  ReleaseRecordParser parser([files](const ReleaseFileLine& line) {
    files->push_back(line);
    return true;
  });
  for (std::size_t at = 0; at < text.size(); at += piece) {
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
  const std::vector<ReleaseFileLine> files = {{"app.exe", 12345, kDigest},
                                              {"read me.txt", 0, std::string(64, '0')},
                                              {"\xc3\xa9t\xc3\xa9.dat", 7, kDigest}};
  const std::string text = ReleaseRecordText(header, files);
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
  const std::string file = "file 1 " + kDigest + " a.txt\n";
  const char* const kFirst = "updater-release 1\n";
  const std::string kCases[] = {
      "",
      "updater-release 2\nrelease 1.0\n",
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
  };
  for (const std::string& text : kCases) {
    ReleaseHeader header;
    std::vector<ReleaseFileLine> files;
    EXPECT_FALSE(Parse(text, 5, &header, &files)) << text;
  }
}

TEST(ReleaseRecordTest, ALineLongerThanTheLimitIsRefusedBeforeItIsKept) {
  ReleaseRecordParser parser;
  const std::string first = "updater-release 1\nrelease 1.0\n# ";
  ASSERT_TRUE(parser.Write(first.data(), first.size()));
  const std::string piece(1024, 'x');
  bool accepted = true;
  for (int i = 0; i < 64 && accepted; ++i) accepted = parser.Write(piece.data(), piece.size());
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(parser.Finish());
}

}  // namespace

}  // namespace updater
