#include "core/delta/patch_applier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/delta/memory_streams.h"

namespace updater {

namespace {

struct Piece {
  PatchRecord record;
  std::string diff;
  std::string extra;
};

Sha256Bytes DigestOf(const std::string& bytes) {
  Sha256Stream hash;
  Sha256Bytes digest{};
  EXPECT_TRUE(hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(hash.Finish(&digest));
  return digest;
}

void AppendNumber(std::uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Diff bytes as the patch holds them: runs of zeros (bytes kept), then runs of the others.
std::string Runs(const std::string& diff) {
  std::string runs;
  for (std::size_t i = 0; i < diff.size();) {
    const std::size_t same_from = i;
    while (i < diff.size() && diff[i] == 0) ++i;
    const std::size_t changed_from = i;
    while (i < diff.size() && diff[i] != 0) ++i;
    AppendNumber(changed_from - same_from, &runs);
    AppendNumber(i - changed_from, &runs);
    runs += diff.substr(changed_from, i - changed_from);
  }
  return runs;
}

// A header and one record followed by `bytes` as they are.
std::string EncodeRaw(const PatchHeader& header, const PatchRecord& record,
                      const std::string& bytes) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  unsigned char control[kPatchRecordSize];
  EncodePatchRecord(record, control);
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw) +
         std::string(reinterpret_cast<const char*>(control), sizeof control) + bytes;
}

std::string Encode(const PatchHeader& header, const std::vector<Piece>& pieces) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  std::string bytes(reinterpret_cast<const char*>(raw), sizeof raw);
  for (const Piece& piece : pieces) {
    unsigned char record[kPatchRecordSize];
    EncodePatchRecord(piece.record, record);
    bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    bytes += Runs(piece.diff);
    bytes += piece.extra;
  }
  return bytes;
}

// "hello, world!" from "hello, there": bytes kept from the base, one changed, then extra bytes.
const std::string kBase = "hello, there";
const std::string kResult = "hellp, world!";

PatchHeader HeaderFor(const std::string& base, const std::string& result) {
  PatchHeader header;
  header.base_size = base.size();
  header.result_size = result.size();
  header.base_sha256 = DigestOf(base);
  header.result_sha256 = DigestOf(result);
  return header;
}

std::vector<Piece> SoundPieces() {
  // "hellp" from the base with its last byte changed, a seek back over it and on again (a
  // record that writes nothing), ", " from the base, then the rest as extra bytes.
  return {{{5, 0, -5}, std::string(4, '\0') + std::string(1, '\x01'), ""},
          {{0, 0, 5}, "", ""},
          {{2, 6, 0}, std::string(2, '\0'), "world!"}};
}

PatchOutcome Apply(const std::string& patch, const std::string& base, std::string* result) {
  MemoryPatchInput input(patch, 7);
  MemoryPatchBase reader(base);
  StringPatchOutput output;
  const PatchOutcome outcome = ApplyPatch(input, reader, output);
  if (result != nullptr) *result = output.bytes;
  return outcome;
}

TEST(PatchApplier, WritesTheResultAndItsDigest) {
  std::string result;
  const PatchOutcome outcome =
      Apply(Encode(HeaderFor(kBase, kResult), SoundPieces()), kBase, &result);
  EXPECT_EQ(outcome.error, PatchError::kNone) << PatchErrorName(outcome.error);
  EXPECT_EQ(result, kResult);
  EXPECT_EQ(outcome.written, kResult.size());
  EXPECT_EQ(outcome.result_sha256, DigestOf(kResult));
}

TEST(PatchApplier, ReadsThePatchInPiecesOfAnySize) {
  const std::string patch = Encode(HeaderFor(kBase, kResult), SoundPieces());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    MemoryPatchInput input(patch, piece);
    MemoryPatchBase base(kBase);
    StringPatchOutput output;
    EXPECT_EQ(ApplyPatch(input, base, output).error, PatchError::kNone) << piece;
    EXPECT_EQ(output.bytes, kResult) << piece;
  }
}

TEST(PatchApplier, MakesAnEmptyResultFromAHeaderAlone) {
  std::string result = "x";
  const PatchOutcome outcome = Apply(Encode(HeaderFor(kBase, ""), {}), kBase, &result);
  EXPECT_EQ(outcome.error, PatchError::kNone);
  EXPECT_EQ(result, "");
}

TEST(PatchApplier, RefusesEachMalformedPatchWithItsOwnError) {
  const PatchHeader sound = HeaderFor(kBase, kResult);
  const std::string whole = Encode(sound, SoundPieces());
  auto with_header = [&](void (*change)(PatchHeader&)) {
    PatchHeader header = sound;
    change(header);
    return Encode(header, SoundPieces());
  };
  auto with_first = [&](PatchRecord record, std::string diff, std::string extra) {
    return Encode(sound, {{record, diff, extra}});
  };
  std::string bad_magic = whole;
  bad_magic[0] = 'X';
  const std::uint64_t kHuge = UINT64_MAX;
  struct Case {
    const char* name;
    std::string patch;
    PatchError error;
    std::string base = kBase;
  } cases[] = {
      {"empty", "", PatchError::kTruncated},
      {"header cut short", whole.substr(0, kPatchHeaderSize - 1), PatchError::kTruncated},
      {"not a patch", bad_magic, PatchError::kNotAPatch},
      {"a later version", with_header([](PatchHeader& h) { h.version = 2; }),
       PatchError::kUnsupportedVersion},
      {"unknown flags", with_header([](PatchHeader& h) { h.flags = 1; }),
       PatchError::kUnknownFlags},
      {"another base size", with_header([](PatchHeader& h) { h.base_size += 1; }),
       PatchError::kBaseSizeDiffers},
      {"no records", Encode(sound, {}), PatchError::kTruncated},
      {"record cut short", whole.substr(0, kPatchHeaderSize + kPatchRecordSize - 1),
       PatchError::kTruncated},
      {"diff runs cut short", whole.substr(0, kPatchHeaderSize + kPatchRecordSize + 2),
       PatchError::kTruncated},
      {"a diff run longer than its record",
       EncodeRaw(sound, {2, 11, 0}, std::string("\x03\x00", 2)), PatchError::kBadDiffRun},
      {"changed bytes past the record's diff",
       EncodeRaw(sound, {2, 11, 0}, std::string("\x01\x02\x01\x01", 4)), PatchError::kBadDiffRun},
      {"an empty diff run", EncodeRaw(sound, {2, 11, 0}, std::string("\x00\x00", 2)),
       PatchError::kBadDiffRun},
      {"a number past 64 bits", EncodeRaw(sound, {2, 11, 0}, std::string(10, '\xff') + "\x01"),
       PatchError::kBadDiffRun},
      {"a number of eleven bytes", EncodeRaw(sound, {2, 11, 0}, std::string(10, '\x80') + "\x00"),
       PatchError::kBadDiffRun},
      {"last extra bytes cut short", whole.substr(0, whole.size() - 1), PatchError::kTruncated},
      {"diff past the result", with_first({14, 0, 0}, std::string(14, '\0'), ""),
       PatchError::kPastResult},
      {"extra past the result", with_first({0, 14, 0}, "", std::string(14, 'x')),
       PatchError::kPastResult},
      {"lengths that wrap", with_first({1, kHuge, 0}, std::string(1, '\0'), ""),
       PatchError::kPastResult},
      {"diff past the base",
       Encode(HeaderFor(kBase.substr(0, 3), kResult),
              {{{5, 8, 0}, std::string(5, '\0'), "xxxxxxxx"}}),
       PatchError::kOutsideBase, kBase.substr(0, 3)},
      {"diff beyond the base's end",
       Encode(sound, {{{2, 0, 10}, std::string(2, '\0'), ""},
                      {{2, 9, 0}, std::string(2, '\0'), "xxxxxxxxx"}}),
       PatchError::kOutsideBase},
      {"seek before the base's start", with_first({1, 0, -2}, std::string(1, '\0'), ""),
       PatchError::kOutsideBase},
      {"seek as far back as can be", with_first({1, 0, INT64_MIN}, std::string(1, '\0'), ""),
       PatchError::kOutsideBase},
      {"seek past the base's end", with_first({1, 0, 12}, std::string(1, '\0'), ""),
       PatchError::kOutsideBase},
      {"seek as far on as can be", with_first({1, 0, INT64_MAX}, std::string(1, '\0'), ""),
       PatchError::kOutsideBase},
      {"bytes after the result", whole + "x", PatchError::kTrailingData},
      {"another result", with_header([](PatchHeader& h) { h.result_sha256[0] ^= 1; }),
       PatchError::kResultDigestDiffers},
  };
  for (const Case& c : cases) {
    std::string result;
    const PatchOutcome outcome = Apply(c.patch, c.base, &result);
    EXPECT_EQ(outcome.error, c.error) << c.name << ": " << PatchErrorName(outcome.error)
                                      << " instead of " << PatchErrorName(c.error);
    // Never more than the header's result, and never a byte for a patch refused up front.
    EXPECT_LE(result.size(), kResult.size()) << c.name;
    EXPECT_EQ(result.size(), outcome.written) << c.name;
  }
}

TEST(PatchApplier, CatchesABaseThatDiffersByItsResultDigest) {
  std::string other = kBase;
  other[1] = 'a';  // "hallo, there": the kept bytes now make "hallp"
  std::string result;
  const PatchOutcome outcome =
      Apply(Encode(HeaderFor(kBase, kResult), SoundPieces()), other, &result);
  EXPECT_EQ(outcome.error, PatchError::kResultDigestDiffers);
  EXPECT_EQ(result, "hallp, world!");
  EXPECT_EQ(outcome.result_sha256, DigestOf("hallp, world!"));
}

TEST(PatchApplier, RefusesAPatchForAnotherFileThanTheCallerExpects) {
  const PatchHeader sound = HeaderFor(kBase, kResult);
  const std::string patch = Encode(sound, SoundPieces());
  PatchExpectation expected;
  expected.base_size = sound.base_size;
  expected.base_sha256 = sound.base_sha256;
  expected.result_size = sound.result_size;
  expected.result_sha256 = sound.result_sha256;
  struct Case {
    const char* name;
    void (*change)(PatchExpectation&);
    PatchError error;
  } cases[] = {
      {"the same file", [](PatchExpectation&) {}, PatchError::kNone},
      {"another base size", [](PatchExpectation& e) { e.base_size += 1; },
       PatchError::kNotTheExpectedPatch},
      {"another base", [](PatchExpectation& e) { e.base_sha256[5] ^= 1; },
       PatchError::kNotTheExpectedPatch},
      {"a shorter result", [](PatchExpectation& e) { e.result_size -= 1; },
       PatchError::kNotTheExpectedPatch},
      {"another result", [](PatchExpectation& e) { e.result_sha256[31] ^= 1; },
       PatchError::kNotTheExpectedPatch},
  };
  for (const Case& c : cases) {
    PatchExpectation changed = expected;
    c.change(changed);
    MemoryPatchInput input(patch);
    MemoryPatchBase base(kBase);
    StringPatchOutput output;
    EXPECT_EQ(ApplyPatch(input, base, output, &changed).error, c.error) << c.name;
    EXPECT_EQ(output.bytes, c.error == PatchError::kNone ? kResult : "") << c.name;
  }
}

class FailingInput : public PatchInput {
 public:
  bool Read(unsigned char*, std::size_t, std::size_t*) override { return false; }
};

class FailingBase : public PatchBase {
 public:
  std::uint64_t Size() const override { return kBase.size(); }
  bool ReadAt(std::uint64_t, unsigned char*, std::size_t) override { return false; }
};

class FailingOutput : public PatchOutput {
 public:
  bool Write(const unsigned char*, std::size_t) override { return false; }
};

TEST(PatchApplier, NamesTheStreamThatFailed) {
  const std::string patch = Encode(HeaderFor(kBase, kResult), SoundPieces());
  MemoryPatchBase base(kBase);
  StringPatchOutput output;
  FailingInput no_input;
  EXPECT_EQ(ApplyPatch(no_input, base, output).error, PatchError::kPatchUnreadable);

  MemoryPatchInput input(patch);
  FailingBase no_base;
  EXPECT_EQ(ApplyPatch(input, no_base, output).error, PatchError::kBaseUnreadable);

  MemoryPatchInput again(patch);
  FailingOutput no_output;
  EXPECT_EQ(ApplyPatch(again, base, no_output).error, PatchError::kOutputFailed);
}

TEST(PatchApplier, NamesEachErrorApart) {
  std::set<std::string> names;
  const int last = static_cast<int>(PatchError::kResultDigestDiffers);
  for (int value = 0; value <= last; ++value) {
    const std::string name = PatchErrorName(static_cast<PatchError>(value));
    EXPECT_NE(name, "unknown") << value;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

}  // namespace

}  // namespace updater
