#include "core/archive/unzipper.h"

#include "core/archive/entry_data_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/archive_folder.h"

namespace updater {

namespace {

class UnzipperTest : public ArchiveTest {
 protected:
  // An archive with an entry for each of a table's cases, in their order: named for the case,
  // holding its data, deflated or stored, and damaged as the case says (see ZipEntry).
  template <typename Case>
  std::wstring WriteArchiveOfCases(const std::vector<Case>& cases) {
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) {
      ZipEntry entry{c.what, c.data};
      entry.deflated = c.deflated;
      entry.keptBytes = c.keptBytes;
      entry.flippedByte = c.flippedByte;
      entry.crcFlip = c.crcFlip;
      entries.push_back(entry);
    }
    return WriteArchive(L"a.zip", entries);
  }
};

// Keeps what an entry's data sink receives.
struct Collector final : EntryDataSink {
  bool Open() override { return opened = true; }
  void Expect(std::uint64_t size) override {
    EXPECT_TRUE(opened && data.empty());
    announced = size;
  }
  bool Write(const char* bytes, std::size_t size) override {
    data.append(bytes, size);
    largestPiece = std::max(largestPiece, size);
    ++pieces;
    return true;
  }
  bool opened = false;
  std::string data;
  std::size_t largestPiece = 0;
  std::size_t pieces = 0;
  std::uint64_t announced = 0;
};

// `size` bytes like a program's: runs of text between runs of noise, the same on every run.
std::string ProgramLike(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::string text = "const int value = compute(alpha, beta); // the next step\n";
  std::string data;
  while (data.size() < size) {
    const std::size_t run = 32 + random() % 480;
    if (random() % 2 == 0) {
      for (std::size_t i = 0; i < run; ++i) data.push_back(static_cast<char>(random()));
    } else {
      for (std::size_t i = 0; i < run; ++i) data.push_back(text[(i + run) % text.size()]);
    }
  }
  data.resize(size);
  return data;
}

// `size` bytes of noise, which deflate makes a little larger.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string noise;
  for (std::size_t i = 0; i < size; ++i) noise.push_back(static_cast<char>(random()));
  return noise;
}

TEST_F(UnzipperTest, NothingWorksWithoutAnArchive) {
  Unzipper unzipper;
  UnzipEntryInfo info;
  EXPECT_FALSE(unzipper.valid());
  EXPECT_FALSE(unzipper.OpenArchive(nullptr));
  EXPECT_FALSE(unzipper.OpenArchive(L""));
  EXPECT_FALSE(unzipper.OpenArchive(temp_.Child(L"missing.zip").c_str()));
  EXPECT_FALSE(unzipper.GoToFirstEntry());
  EXPECT_FALSE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(unzipper.DeclaredEntries(), 0u);
}

TEST_F(UnzipperTest, OpeningAgainClosesTheOldArchiveEvenWhenTheNewOneFails) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  EXPECT_FALSE(unzipper.OpenArchive(temp_.Child(L"missing.zip").c_str()));
  EXPECT_FALSE(unzipper.valid());
  EXPECT_FALSE(unzipper.GoToFirstEntry());
}

TEST_F(UnzipperTest, MovedUnzipperTakesTheArchiveAlong) {
  const std::wstring archive = WriteArchive(L"a.zip", {{"a.txt", "A"}});
  Unzipper first;
  ASSERT_TRUE(first.OpenArchive(archive.c_str()));
  Unzipper second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_TRUE(second.GoToFirstEntry());
}

TEST_F(UnzipperTest, DescribesEachEntry) {
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"docs/sub/readme.txt", "hello", 0x20, 0x5A6E53D6u, "a comment"},
                              {"docs/", "", kFolder},
                              {"plain/", "", 0},
                              {"unix/", "", (040755u << 16) | kFolder},
                              {"unixmode/", "", 040755u << 16},
                              {"back\\slash", "", 0}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());

  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(std::wstring(info.fileName), Native(L"docs|sub|readme.txt"));
  EXPECT_EQ(std::wstring(info.comment), L"a comment");
  EXPECT_EQ(info.uncompressedSize, 5u);
  EXPECT_EQ(info.compressedSize, 5u);
  EXPECT_EQ(info.compressionMethod, 0u);
  EXPECT_EQ(info.dosDate, 0x5A6E53D6u);
  EXPECT_EQ(info.externalAttributes, 0x20u);
  EXPECT_FALSE(info.isFolder);

  struct {
    const wchar_t* name;
    bool isFolder;
  } const kFolders[] = {{L"docs|", true},
                        {L"plain|", false},
                        {L"unix|", true},
                        {L"unixmode|", false},
                        {L"back|slash", false}};
  for (const auto& expected : kFolders) {
    ASSERT_TRUE(unzipper.GoToNextEntry());
    ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
    EXPECT_EQ(std::wstring(info.fileName), Native(expected.name));
    EXPECT_EQ(info.isFolder, expected.isFolder) << expected.name;
  }
  EXPECT_FALSE(unzipper.GoToNextEntry());
}

TEST_F(UnzipperTest, RefusesNamesTooLongForTheRecordAndCutsLongComments) {
  const std::string longest(259, 'n');
  const std::string tooLong(260, 'n');
  const std::wstring archive =
      WriteArchive(L"a.zip", {{longest, "", 0, 0, std::string(300, 'c')}, {tooLong, ""}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  UnzipEntryInfo info;
  ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(std::wcslen(info.fileName), 259u);
  EXPECT_EQ(std::wcslen(info.comment), 254u);

  ASSERT_TRUE(unzipper.GoToNextEntry());
  EXPECT_FALSE(unzipper.ReadEntryInfo(&info));
  EXPECT_EQ(info.fileName[0], L'\0');
  EXPECT_EQ(info.uncompressedSize, 0u);
  EntryRecord record;
  EXPECT_FALSE(unzipper.ReadRecord(&record));
  EXPECT_EQ(record.refusedName, std::wstring(259, L'n'));
}

TEST_F(UnzipperTest, EntryDataReachesTheSinkOnlyOnceTheLibraryOpenedIt) {
  struct Counter final : EntryDataSink {
    bool Open() override { return opened = true; }
    bool Write(const char*, std::size_t size) override {
      bytes += size;
      return true;
    }
    bool opened = false;
    std::size_t bytes = 0;
  };
  const std::wstring archive =
      WriteArchive(L"a.zip", {{"a.txt", "alpha"}, {"lz.txt", "lzma", 0, 0x5A6E53D6u, "", 14}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  Counter whole;
  EXPECT_TRUE(unzipper.ReadEntryData(5, &whole));
  EXPECT_TRUE(whole.opened);
  EXPECT_EQ(whole.bytes, 5u);
  Counter shortOfItsSize;
  EXPECT_FALSE(unzipper.ReadEntryData(6, &shortOfItsSize));
  EXPECT_EQ(shortOfItsSize.bytes, 5u);
  ASSERT_TRUE(unzipper.GoToNextEntry());
  Counter refused;
  EXPECT_FALSE(unzipper.ReadEntryData(4, &refused));
  EXPECT_FALSE(refused.opened);
}

TEST_F(UnzipperTest, StoredAndDeflatedDataArrivesWholeInBoundedPiecesAndLargeDataIsAnnounced) {
  struct Case {
    const char* what;
    std::string data;
    bool deflated;
    // Whole: no damage.
    std::size_t keptBytes = std::string::npos;
    std::size_t flippedByte = std::string::npos;
    std::uint32_t crcFlip = 0;
  };
  const std::vector<Case> cases = {
      {"empty, stored", "", false},
      {"empty, deflated", "", true},
      {"small, deflated", ProgramLike(1000, 1), true},
      {"64 KiB, stored", ProgramLike(kEntryPieceSize, 2), false},
      {"64 KiB and one byte, stored", ProgramLike(kEntryPieceSize + 1, 3), false},
      {"256 KiB and one byte, stored", ProgramLike(kStoredPieceSize + 1, 9), false},
      {"1 MiB less one byte, stored", ProgramLike(kAnnouncedDataSize - 1, 10), false},
      {"3 MiB, stored", ProgramLike(3 * 1024 * 1024 + 17, 11), false},
      {"64 KiB, deflated", ProgramLike(kEntryPieceSize, 4), true},
      {"64 KiB of noise, deflated larger than itself", Noise(kEntryPieceSize, 5), true},
      {"64 KiB and one byte, deflated", ProgramLike(kEntryPieceSize + 1, 7), true},
      {"3 MiB, deflated", ProgramLike(3 * 1024 * 1024 + 17, 8), true},
      {"1 MiB of one byte, deflated to little", std::string(1024 * 1024, 'x'), true},
  };
  const std::wstring archive = WriteArchiveOfCases(cases);
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collector sink;
    EXPECT_TRUE(unzipper.ReadEntryData(c.data.size(), &sink));
    EXPECT_TRUE(sink.opened);
    EXPECT_TRUE(sink.data == c.data);
    EXPECT_LE(sink.largestPiece, c.deflated ? kEntryPieceSize : kStoredPieceSize);
    EXPECT_EQ(sink.announced, c.data.size() >= kAnnouncedDataSize ? c.data.size() : 0u);
    // Asked for less than the entry holds, it hands on no more than was asked for.
    if (!c.data.empty()) {
      Collector shorter;
      EXPECT_FALSE(unzipper.ReadEntryData(c.data.size() - 1, &shorter));
      EXPECT_LT(shorter.data.size(), c.data.size());
    }
    (void)unzipper.GoToNextEntry();  // false after the last, which ends the loop anyway
  }
}

TEST_F(UnzipperTest, LargeDataIsAnnouncedOnlyWhenItsRawBytesCanBringItsSize) {
  const std::string stored = ProgramLike(2 * 1024 * 1024, 41);
  const std::string same(2 * 1024 * 1024, 'x');
  const std::string program = ProgramLike(4 * 1024 * 1024, 42);
  struct Case {
    const char* what;
    const std::string& data;
    bool deflated;
    std::size_t keptBytes;
    bool announced;
    // Not damaged otherwise.
    std::size_t flippedByte = std::string::npos;
    std::uint32_t crcFlip = 0;
  };
  const std::size_t all = std::string::npos;
  const std::vector<Case> cases = {
      {"stored, whole", stored, false, all, true},
      {"stored, cut short", stored, false, 1536 * 1024, false},
      {"one byte over and over, deflated to a thousandth", same, true, all, true},
      {"deflated, cut to fewer bytes than could inflate to its size", program, true, 1000, false},
  };
  const std::wstring archive = WriteArchiveOfCases(cases);
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collector sink;
    EXPECT_EQ(unzipper.ReadEntryData(c.data.size(), &sink), c.announced);
    EXPECT_EQ(sink.announced, c.announced ? c.data.size() : 0u);
    if (c.announced) EXPECT_TRUE(sink.data == c.data);
    (void)unzipper.GoToNextEntry();  // false after the last, which ends the loop anyway
  }
}

TEST_F(UnzipperTest, ADeflatedEntryWithoutAnyDataIsEmpty) {
  ZipEntry empty{"empty.txt", ""};
  empty.deflated = true;
  empty.keptBytes = 0;
  const std::wstring archive = WriteArchive(L"a.zip", {empty});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  Collector sink;
  EXPECT_TRUE(unzipper.ReadEntryData(0, &sink));
  EXPECT_TRUE(sink.opened);
  EXPECT_EQ(sink.pieces, 0u);
  Collector longer;
  EXPECT_FALSE(unzipper.ReadEntryData(1, &longer));
}

TEST_F(UnzipperTest, DamagedDataNeverReadsAsWhole) {
  const std::string small = ProgramLike(20000, 11);
  const std::string large = ProgramLike(700000, 12);
  struct Case {
    const char* what;
    const std::string& data;
    bool deflated;
    std::size_t keptBytes;
    std::size_t flippedByte;
    std::uint32_t crcFlip;
  };
  const std::size_t all = std::string::npos;
  std::vector<Case> cases = {
      {"stored, wrong CRC", small, false, all, all, 1},
      {"stored, a byte changed", large, false, all, 300000, 0},
      {"stored, cut short", large, false, 400000, all, 0},
      {"small deflated, wrong CRC", small, true, all, all, 0x80000000u},
      {"small deflated, a byte changed", small, true, all, 5000, 0},
      {"small deflated, cut short", small, true, 6000, all, 0},
      {"small deflated, cut to nothing", small, true, 0, all, 0},
      {"large deflated, wrong CRC", large, true, all, all, 4},
      {"large deflated, a byte changed", large, true, all, 200000, 0},
      {"large deflated, cut short", large, true, 300000, all, 0},
      {"large deflated, its last byte cut", large, true, 0, all, 0},
  };
  // The last case keeps all of its deflated data but the final byte, which only its deflated
  // size, read from an archive of it alone, tells.
  {
    ZipEntry probe{"probe", large};
    probe.deflated = true;
    const std::wstring measured = WriteArchive(L"probe.zip", {probe});
    Unzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(measured.c_str()));
    ASSERT_TRUE(unzipper.GoToFirstEntry());
    UnzipEntryInfo info;
    ASSERT_TRUE(unzipper.ReadEntryInfo(&info));
    cases.back().keptBytes = info.compressedSize - 1;
  }
  const std::wstring archive = WriteArchiveOfCases(cases);
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Collector sink;
    EXPECT_FALSE(unzipper.ReadEntryData(c.data.size(), &sink));
    EXPECT_LE(sink.data.size(), c.data.size());
    (void)unzipper.GoToNextEntry();  // false after the last, which ends the loop anyway
  }
}

TEST_F(UnzipperTest, PulledDataArrivesInOrderInReadsOfAnySizeAndEndsOnlyWhenItsChecksHold) {
  const std::string small = ProgramLike(20000, 31);
  const std::string piece = ProgramLike(kEntryPieceSize, 32);
  const std::string pieceAndOne = ProgramLike(kEntryPieceSize + 1, 33);
  const std::string noise = Noise(kEntryPieceSize, 34);
  const std::string large = ProgramLike(700000, 35);
  const std::string same(1024 * 1024, 'x');
  const std::string empty;
  const std::size_t all = std::string::npos;
  struct Case {
    const char* what;
    const std::string& data;
    bool deflated;
    std::size_t chunk;            // the most each read asks for
    std::size_t keptBytes;        // of the entry's raw data
    std::uint32_t crcFlip;        // into the record's CRC-32
    std::int64_t sizeDifference;  // of the size the reader expects
    bool sound;
    std::size_t flippedByte = std::string::npos;  // no byte changed
  };
  const std::vector<Case> cases = {
      {"stored, empty", empty, false, 10, all, 0, 0, true},
      {"deflated, empty", empty, true, 10, all, 0, 0, true},
      {"stored, reads across the pieces", large, false, 1000, all, 0, 0, true},
      {"stored, reads longer than a piece", large, false, kStoredPieceSize + 7, all, 0, 0, true},
      {"stored, 64 KiB and one byte in one-byte reads", pieceAndOne, false, 1, all, 0, 0, true},
      {"small deflated, inflated whole", small, true, 100, all, 0, 0, true},
      {"64 KiB deflated, the largest inflated whole", piece, true, 32 * 1024, all, 0, 0, true},
      {"64 KiB of noise deflated larger than itself", noise, true, 4096, all, 0, 0, true},
      {"64 KiB and one byte deflated, the smallest streamed", pieceAndOne, true, 32 * 1024, all, 0,
       0, true},
      {"large deflated, streamed, reads across its pieces", large, true, 65535, all, 0, 0, true},
      {"1 MiB of one byte deflated to little", same, true, 32 * 1024, all, 0, 0, true},
      {"stored, wrong CRC", large, false, 32 * 1024, all, 1, 0, false},
      {"stored, cut short", large, false, 32 * 1024, 400000, 0, 0, false},
      {"small deflated, wrong CRC", small, true, 1000, all, 0x80000000u, 0, false},
      {"small deflated, cut short", small, true, 1000, 6000, 0, 0, false},
      {"large deflated, wrong CRC", large, true, 32 * 1024, all, 4, 0, false},
      {"large deflated, cut short", large, true, 32 * 1024, 300000, 0, 0, false},
      {"stored, longer than expected", large, false, 32 * 1024, all, 0, -1, false},
      {"small deflated, shorter than expected", small, true, 1000, all, 0, 1, false},
      {"large deflated, longer than expected", large, true, 32 * 1024, all, 0, -1, false},
      {"large deflated, shorter than expected", large, true, 32 * 1024, all, 0, 1, false},
  };
  const std::wstring archive = WriteArchiveOfCases(cases);
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t expected = c.data.size() + c.sizeDifference;
    EntryDataReader reader(&unzipper, expected);
    ASSERT_TRUE(reader.valid());
    std::vector<char> buffer(c.chunk);
    std::string data;
    bool ok = true;
    for (;;) {
      std::size_t got = 0;
      ok = reader.Read(buffer.data(), buffer.size(), &got);
      if (!ok || got == 0) break;
      EXPECT_LE(got, c.chunk);
      data.append(buffer.data(), got);
    }
    EXPECT_EQ(ok, c.sound);
    // Whatever arrived is the entry's data from its start, never more than was expected.
    EXPECT_LE(data.size(), expected);
    EXPECT_TRUE(c.data.compare(0, data.size(), data) == 0);
    EXPECT_EQ(reader.read(), data.size());
    if (c.crcFlip != 0) {
      EXPECT_EQ(data.size(), c.data.size());  // refused at the end
    }
    // The end, or the failure, stays what it was.
    std::size_t got = 1;
    EXPECT_EQ(reader.Read(buffer.data(), buffer.size(), &got), c.sound);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(reader.ReadToEnd(), c.sound);
    (void)unzipper.GoToNextEntry();  // false after the last, which ends the loop anyway
  }
}

TEST_F(UnzipperTest, PulledDataReadToItsEndFromHalfWayIsCheckedWhole) {
  const std::string large = ProgramLike(300000, 41);
  ZipEntry sound{"sound.bin", large};
  sound.deflated = true;
  ZipEntry damaged{"damaged.bin", large};
  damaged.deflated = true;
  damaged.crcFlip = 2;
  const std::wstring archive = WriteArchive(
      L"a.zip", {sound, damaged, {"lz.txt", "lzma", 0, 0x5A6E53D6u, "", 14}, {"a.txt", "alpha"}});
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(archive.c_str()));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  for (const bool whole : {true, false}) {
    EntryDataReader reader(&unzipper, large.size());
    char buffer[5000];
    std::size_t got = 0;
    ASSERT_TRUE(reader.Read(buffer, sizeof(buffer), &got));
    EXPECT_EQ(std::string(buffer, got), large.substr(0, got));
    EXPECT_EQ(reader.ReadToEnd(), whole);
    EXPECT_EQ(reader.read(), large.size());
    ASSERT_TRUE(unzipper.GoToNextEntry());
  }
  // Data the library does not open is never valid; the next entry reads as ever.
  EntryDataReader refused(&unzipper, 4);
  EXPECT_FALSE(refused.valid());
  char byte = 0;
  std::size_t got = 0;
  EXPECT_FALSE(refused.Read(&byte, 1, &got));
  EXPECT_FALSE(refused.ReadToEnd());
  ASSERT_TRUE(unzipper.GoToNextEntry());
  Collector sink;
  EXPECT_TRUE(unzipper.ReadEntryData(5, &sink));
  EXPECT_EQ(sink.data, "alpha");
}

TEST_F(UnzipperTest, DataReadThroughAnOpenedHandleMatchesTheNamedFile) {
  const std::string data = ProgramLike(300000, 21);
  ZipEntry entry{"a.bin", data};
  entry.deflated = true;
  const std::wstring archive = WriteArchive(L"a.zip", {{"first.txt", "first"}, entry});
  const NativeHandle opened = OpenFileForReading(archive.c_str());
  ASSERT_TRUE(opened.valid());
  Unzipper unzipper;
  ASSERT_TRUE(unzipper.OpenArchive(L"elsewhere.zip", &opened));
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  ASSERT_TRUE(unzipper.GoToNextEntry());
  Collector sink;
  EXPECT_TRUE(unzipper.ReadEntryData(data.size(), &sink));
  EXPECT_TRUE(sink.data == data);
  // Back to the first entry, whose bytes now lie behind the file's position.
  ASSERT_TRUE(unzipper.GoToFirstEntry());
  Collector first;
  EXPECT_TRUE(unzipper.ReadEntryData(5, &first));
  EXPECT_EQ(first.data, "first");
}

}  // namespace

}  // namespace updater
