#include "core/archive/archive_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/support/utf8.h"
#include "test_support/temp_folder.h"

namespace updater {

namespace {

// A file larger than the layer's windows, every byte telling its offset apart from its neighbours.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

struct Step {
  int origin;
  std::int64_t offset;
  std::size_t readSize;
};

class ArchiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillArchiveFileFunctions(&functions_);
    temp_.WriteFile(L"archive.bin", content_);
    stream_ = functions_.zopen64_file(functions_.opaque,
                                      WideToUtf8(temp_.Child(L"archive.bin").c_str()).c_str(),
                                      ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_ != nullptr) functions_.zclose_file(functions_.opaque, stream_);
  }

  TempFolder temp_;
  const std::string content_ = Pattern(300 * 1024 + 17);
  zlib_filefunc64_def functions_;
  voidpf stream_ = nullptr;
};

TEST_F(ArchiveFileTest, ReadsGiveTheFileBytesWhereverTheSeeksLead) {
  const std::int64_t size = static_cast<std::int64_t>(content_.size());
  // minizip's pattern: the end, then header fields of a few bytes, alternating between the
  // central directory near the end and local headers near the start, and data in 16 KiB pieces
  // and more, across window boundaries, up to and past the end of the file.
  const std::vector<Step> steps = {
      {ZLIB_FILEFUNC_SEEK_END, -22, 22},
      {ZLIB_FILEFUNC_SEEK_SET, size - 5000, 4},
      {ZLIB_FILEFUNC_SEEK_CUR, 0, 2},
      {ZLIB_FILEFUNC_SEEK_SET, 30, 4},
      {ZLIB_FILEFUNC_SEEK_SET, size - 4994, 46},
      {ZLIB_FILEFUNC_SEEK_SET, 34, 16384},
      {ZLIB_FILEFUNC_SEEK_CUR, 0, 16384},
      {ZLIB_FILEFUNC_SEEK_SET, size - 4948, 3},
      {ZLIB_FILEFUNC_SEEK_SET, 65530, 12},
      {ZLIB_FILEFUNC_SEEK_CUR, -100, 70000},
      {ZLIB_FILEFUNC_SEEK_SET, 1, 200 * 1024},
      {ZLIB_FILEFUNC_SEEK_SET, 7, 9},
      {ZLIB_FILEFUNC_SEEK_SET, size - 10, 16384},
      {ZLIB_FILEFUNC_SEEK_CUR, 0, 4},
      {ZLIB_FILEFUNC_SEEK_SET, size - 100000, 200000},
      {ZLIB_FILEFUNC_SEEK_SET, size + 10, 4},
      {ZLIB_FILEFUNC_SEEK_SET, 0, 4},
  };
  std::int64_t position = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    ASSERT_EQ(functions_.zseek64_file(functions_.opaque, stream_,
                                      static_cast<ZPOS64_T>(step.offset), step.origin),
              0);
    if (step.origin == ZLIB_FILEFUNC_SEEK_SET) position = step.offset;
    if (step.origin == ZLIB_FILEFUNC_SEEK_CUR) position += step.offset;
    if (step.origin == ZLIB_FILEFUNC_SEEK_END) position = size + step.offset;
    ASSERT_EQ(functions_.ztell64_file(functions_.opaque, stream_), static_cast<ZPOS64_T>(position));

    std::string got(step.readSize, '\0');
    const uLong count = functions_.zread_file(functions_.opaque, stream_, &got[0],
                                              static_cast<uLong>(step.readSize));
    const std::string expected =
        position >= size ? std::string()
                         : content_.substr(static_cast<std::size_t>(position), step.readSize);
    ASSERT_EQ(count, expected.size());
    got.resize(count);
    ASSERT_TRUE(got == expected);
    position += static_cast<std::int64_t>(count);
    ASSERT_EQ(functions_.ztell64_file(functions_.opaque, stream_), static_cast<ZPOS64_T>(position));
  }
  EXPECT_EQ(functions_.zerror_file(functions_.opaque, stream_), 0);
}

TEST_F(ArchiveFileTest, ASeekBeforeTheStartFailsAndKeepsThePosition) {
  ASSERT_EQ(functions_.zseek64_file(functions_.opaque, stream_, 100, ZLIB_FILEFUNC_SEEK_SET), 0);
  EXPECT_NE(functions_.zseek64_file(functions_.opaque, stream_, static_cast<ZPOS64_T>(-101),
                                    ZLIB_FILEFUNC_SEEK_CUR),
            0);
  EXPECT_NE(functions_.zseek64_file(
                functions_.opaque, stream_,
                static_cast<ZPOS64_T>(-static_cast<std::int64_t>(content_.size()) - 1),
                ZLIB_FILEFUNC_SEEK_END),
            0);
  EXPECT_EQ(functions_.ztell64_file(functions_.opaque, stream_), 100u);
  char byte = 0;
  ASSERT_EQ(functions_.zread_file(functions_.opaque, stream_, &byte, 1), 1u);
  EXPECT_EQ(byte, content_[100]);
}

TEST_F(ArchiveFileTest, OpensOnlyForReading) {
  EXPECT_EQ(functions_.zopen64_file(functions_.opaque,
                                    WideToUtf8(temp_.Child(L"archive.bin").c_str()).c_str(),
                                    ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE),
            nullptr);
  EXPECT_EQ(functions_.zopen64_file(functions_.opaque,
                                    WideToUtf8(temp_.Child(L"missing.bin").c_str()).c_str(),
                                    ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING),
            nullptr);
}

}  // namespace

}  // namespace updater
