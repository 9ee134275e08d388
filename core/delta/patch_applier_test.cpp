/*
 * Builds patches as byte strings, runs them through ApplyPatch with in-memory streams, and checks
 * the error, the bytes written and their digest. Block sorts pieces into sections and encodes them
 * as sizes, sections and extra bytes; EncodeRaw, Sizes and Control make the same layout from parts
 * that need not agree, for the refusal cases. Pieces must be added in the order they are applied,
 * since a run's kept length is placed by the run before it. Most numbers in the cases rest on the
 * lengths of kBase and kResult, 12 and 13 bytes, so changing either text means working the cases
 * out again.
 */
#include "core/delta/patch_applier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/delta/memory_streams.h"
#include "test_support/test_bytes.h"

namespace updater {

namespace {

// `diff` holds the bytes to add to the base's, so a zero keeps a base byte. Nothing checks that
// `diff` and `extra` are as long as the record says, which lets a case state a length it does not
// back.
struct Piece {
  PatchRecord record;
  std::string diff;
  std::string extra;
};

// Writes 7 bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC,
// then 0x02. It does not call EncodePatchNumber, so a change of the number form must be made in
// both.
void AppendNumber(std::uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// One block's sections, as the patch holds them.
struct Block {
  std::string control;
  std::string kept[3];  // after a run of at most one changed byte, of two, of more
  std::string changed;
  std::string first;   // each run's first changed byte
  std::string second;  // each run's second
  std::string later;   // each run's others
  std::string extra;
  // Carries over from one piece to the next and starts at 0 in a new Block, so a block's first run
  // puts its kept length in kept[0].
  std::uint64_t previous_changed = 0;

  // Diff bytes as runs: zeros (bytes kept), then the others.
  void AddPiece(const Piece& piece) {
    AppendNumber(piece.record.diff_length, &control);
    AppendNumber(piece.record.extra_length, &control);
    AppendNumber(EncodePatchSeek(piece.record.base_seek), &control);
    const std::string& diff = piece.diff;
    // Each turn takes one run and always moves on, since a run that keeps nothing changes at least
    // one byte. Four zeros and a 1 give kept 4, changed 1; two zeros alone give kept 2, changed 0.
    // An empty diff adds no run.
    for (std::size_t i = 0; i < diff.size();) {
      const std::size_t same_from = i;
      while (i < diff.size() && diff[i] == 0) ++i;
      const std::size_t changed_from = i;
      while (i < diff.size() && diff[i] != 0) ++i;
      // Chosen before previous_changed is updated below: the run before decides, even when it
      // belongs to an earlier piece. The choice must match KeptSectionAfter.
      AppendNumber(changed_from - same_from, &kept[previous_changed <= 1   ? 0
                                                   : previous_changed == 2 ? 1
                                                                           : 2]);
      AppendNumber(i - changed_from, &changed);
      previous_changed = i - changed_from;
      AddChanges(diff.substr(changed_from, i - changed_from));
    }
    extra += piece.extra;
  }

  // One run's changed bytes, each into its section.
  void AddChanges(const std::string& changes) {
    // substr throws when it starts past the end, so short runs need the size checks below, while
    // substr(0, 1) of an empty string is just empty. "xyz" puts one byte into each of the three
    // sections.
    first += changes.substr(0, 1);
    if (changes.size() > 1) second += changes.substr(1, 1);
    if (changes.size() > 2) later += changes.substr(2);
  }

  std::string Encode() const {
    std::string out;
    // The order must be that of PatchSection. Extra bytes get no size here, as the records' extra
    // lengths already give it. The block of SoundPieces has the sizes 9, 2, 0, 0, 2, 1, 0, 0, each
    // written as one byte.
    for (const std::string* section :
         {&control, &kept[0], &kept[1], &kept[2], &changed, &first, &second, &later}) {
      AppendNumber(section->size(), &out);
    }
    return out + control + kept[0] + kept[1] + kept[2] + changed + first + second + later + extra;
  }
};

std::string HeaderBytes(const PatchHeader& header) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  // The size is passed because the header contains zero bytes, at which a string made from the
  // pointer alone would end.
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

// A header and one block of the pieces.
std::string Encode(const PatchHeader& header, const std::vector<Piece>& pieces) {
  // No pieces means no block at all, rather than a block of eight zero sizes, which is refused as
  // kBadBlock.
  if (pieces.empty()) return HeaderBytes(header);
  Block block;
  for (const Piece& piece : pieces) block.AddPiece(piece);
  return HeaderBytes(header) + block.Encode();
}

// A header and a block of the sections given as they are: `kept` as the first run's (after none),
// `changes` parted as one run's.
std::string EncodeRaw(const PatchHeader& header, const std::string& control,
                      const std::string& kept, const std::string& changed,
                      const std::string& changes) {
  // The parts are not checked against each other, and kept[1], kept[2] and extra stay empty.
  Block block;
  block.control = control;
  block.kept[0] = kept;
  block.changed = changed;
  block.AddChanges(changes);
  return HeaderBytes(header) + block.Encode();
}

// A block's section sizes: those given, then zeros.
std::string Sizes(std::initializer_list<std::uint64_t> sizes) {
  std::string out;
  for (const std::uint64_t size : sizes) AppendNumber(size, &out);
  // Sizes({3, kHuge, 2}) is three numbers and then five zeros.
  for (std::size_t i = sizes.size(); i < kPatchSectionCount; ++i) AppendNumber(0, &out);
  return out;
}

// A record's control numbers.
std::string Control(std::uint64_t diff, std::uint64_t extra, std::int64_t seek) {
  // Control(2, 11, 0) gives the bytes 2, 11, 0. In the cases that use it, 2 + 11 fills the 13-byte
  // result and 2 lies within the base, so the lengths pass and the fault is left to the diff runs.
  std::string out;
  AppendNumber(diff, &out);
  AppendNumber(extra, &out);
  AppendNumber(EncodePatchSeek(seek), &out);
  return out;
}

// "hello, world!" from "hello, there": bytes kept from the base, one changed, then extra bytes.
const std::string kBase = "hello, there";
// One byte longer than the base. The lengths of 14 in the refusal cases are one past this result,
// and a seek of 12 after one diff byte lands at 13, one past the base.
const std::string kResult = "hellp, world!";

PatchHeader HeaderFor(const std::string& base, const std::string& result) {
  PatchHeader header;
  header.base_size = base.size();
  header.result_size = result.size();
  header.base_sha256 = DigestOf(base);
  header.result_sha256 = DigestOf(result);
  return header;
}

// The base position goes from 0 to 5, back to 0, on to 5, then to 7, and 'o' plus 1 makes 'p'. The
// lengths 5, 2 and 6 add up to the 13 result bytes.
std::vector<Piece> SoundPieces() {
  // "hellp" from the base with its last byte changed, a seek back over it and on again (a
  // record that writes nothing), ", " from the base, then the rest as extra bytes.
  return {{{5, 0, -5}, std::string(4, '\0') + std::string(1, '\x01'), ""},
          {{0, 0, 5}, "", ""},
          {{2, 6, 0}, std::string(2, '\0'), "world!"}};
}

// `result` receives what was written even when the patch is refused, so that callers can check
// partial output; null skips it.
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
  // With 1, even a number or header field of several bytes is split between reads; 1 << 20 is more
  // than the whole patch of 124 bytes.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    MemoryPatchInput input(patch, piece);
    MemoryPatchBase base(kBase);
    StringPatchOutput output;
    EXPECT_EQ(ApplyPatch(input, base, output).error, PatchError::kNone) << piece;
    EXPECT_EQ(output.bytes, kResult) << piece;
  }
}

TEST(PatchApplier, ReadsRecordsAcrossBlocks) {
  std::string patch = HeaderBytes(HeaderFor(kBase, kResult));
  for (const Piece& piece : SoundPieces()) {
    // A new Block restarts previous_changed, but the base position must carry over: the second
    // block's seek of 5 is what puts the third at ", " in the base. That second block holds
    // control bytes alone.
    Block block;
    block.AddPiece(piece);
    patch += block.Encode();
  }
  std::string result;
  EXPECT_EQ(Apply(patch, kBase, &result).error, PatchError::kNone);
  EXPECT_EQ(result, kResult);
}

TEST(PatchFormat, SeeksAndNumbersComeBackAsTheyWent) {
  for (const std::int64_t seek : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1},
                                  std::int64_t{63}, std::int64_t{-64}, INT64_MAX, INT64_MIN}) {
    // 63 becomes 126 and -64 becomes 127, the last numbers that fit one byte. INT64_MIN becomes
    // UINT64_MAX, which fills all ten bytes of `raw`.
    const std::uint64_t number = EncodePatchSeek(seek);
    unsigned char raw[kPatchNumberMaxSize];
    const std::size_t size = EncodePatchNumber(number, raw);
    const unsigned char* at = raw;
    std::uint64_t back = 0;
    ASSERT_TRUE(DecodePatchNumber(&at, raw + size, &back)) << seek;
    EXPECT_EQ(at, raw + size) << seek;
    EXPECT_EQ(DecodePatchSeek(back), seek);
    // Short moves either way take one byte.
    if (seek >= -64 && seek <= 63) {
      EXPECT_EQ(size, 1u) << seek;
    }
  }
}

TEST(PatchApplier, MakesAnEmptyResultFromAHeaderAlone) {
  // Not empty at the start, so a result that was never assigned would fail the check below.
  std::string result = "x";
  const PatchOutcome outcome = Apply(Encode(HeaderFor(kBase, ""), {}), kBase, &result);
  EXPECT_EQ(outcome.error, PatchError::kNone);
  EXPECT_EQ(result, "");
}

TEST(PatchApplier, RefusesEachMalformedPatchWithItsOwnError) {
  const PatchHeader sound = HeaderFor(kBase, kResult);
  // 124 bytes: 96 of header, eight sizes of one byte, 14 of sections and 6 extra. The cuts below
  // count on this: the header's size plus 8 plus 3 ends inside the 9 control bytes.
  const std::string whole = Encode(sound, SoundPieces());
  // Works on a copy of the sound header and leaves the block as it is, so the changed field is the
  // only fault. The same patch with an untouched header applies without error.
  auto with_header = [&](void (*change)(PatchHeader&)) {
    PatchHeader header = sound;
    change(header);
    return Encode(header, SoundPieces());
  };
  auto with_first = [&](PatchRecord record, std::string diff, std::string extra) {
    return Encode(sound, {{record, diff, extra}});
  };
  // Made by count, since a string built from the literal "\0" would be empty.
  const std::string kZero(1, '\0');
  // Two runs, the second's kept length where a run after one changed byte would have it.
  auto with_runs_after_two = [&]() {
    // The first run keeps 0 and changes 2, so the second's kept length of 2 belongs in kept[1]. It
    // sits in kept[0] instead, and kept[1] is empty. The rest adds up: 0 + 2 + 2 + 2 is the diff
    // length of 6, and 6 + 7 is the result's 13.
    Block block;
    block.control = Control(6, 7, 0);
    block.kept[0] = kZero + "\x02";
    block.changed = "\x02\x02";
    block.first = "ab";
    block.second = "cd";
    return HeaderBytes(sound) + block.Encode();
  };
  auto with_block = [&](void (*change)(Block&)) {
    Block block;
    for (const Piece& piece : SoundPieces()) block.AddPiece(piece);
    // Changed before Encode, so the section's size counts the added byte. The block reads well,
    // but one byte is left that no record uses.
    change(block);
    return HeaderBytes(sound) + block.Encode();
  };
  std::string bad_magic = whole;
  bad_magic[0] = 'X';
  // For sums that overflow: 3 + kHuge + 2 wraps round to 4, and a diff of 1 with kHuge extra bytes
  // wraps to 0. Both would pass a limit check made on the plain sum.
  const std::uint64_t kHuge = UINT64_MAX;
  // `base` is kBase unless a case gives its own. The one that does uses a three-byte base and a
  // header made for it, so the size check passes and the 5-byte diff is what fails. In the
  // two-record case, 2 diff bytes and a seek of 10 reach 12, the base's end, where the next diff
  // has nothing to read. A seek of -2 after one byte would reach -1, and is refused though no diff
  // follows it.
  struct Case {
    const char* name;
    std::string patch;
    PatchError error;
    std::string base = kBase;
  } cases[] = {
      {"empty", "", PatchError::kTruncated},
      {"header cut short", whole.substr(0, kPatchHeaderSize - 1), PatchError::kTruncated},
      {"not a patch", bad_magic, PatchError::kNotAPatch},
      {"a later version", with_header([](PatchHeader& h) { h.version = kPatchVersion + 1; }),
       PatchError::kUnsupportedVersion},
      {"the earlier version", with_header([](PatchHeader& h) { h.version = 1; }),
       PatchError::kUnsupportedVersion},
      {"unknown flags", with_header([](PatchHeader& h) { h.flags = 1; }),
       PatchError::kUnknownFlags},
      {"another base size", with_header([](PatchHeader& h) { h.base_size += 1; }),
       PatchError::kBaseSizeDiffers},
      {"no records", Encode(sound, {}), PatchError::kTruncated},
      {"block sizes cut short", whole.substr(0, kPatchHeaderSize + 2), PatchError::kTruncated},
      {"sections cut short", whole.substr(0, kPatchHeaderSize + kPatchSectionCount + 3),
       PatchError::kTruncated},
      {"a block of no record", EncodeRaw(sound, "", "", "", ""), PatchError::kBadBlock},
      {"a section past the block's limit", HeaderBytes(sound) + Sizes({kPatchBlockLimit + 1}),
       PatchError::kBadBlock},
      {"sections past the limit together",
       HeaderBytes(sound) + Sizes({3, 0, 0, 0, 0, kPatchBlockLimit - 2}), PatchError::kBadBlock},
      {"section sizes that wrap", HeaderBytes(sound) + Sizes({3, kHuge, 2}), PatchError::kBadBlock},
      {"a block size past 64 bits", HeaderBytes(sound) + std::string(9, '\xff') + "\x02",
       PatchError::kBadBlock},
      {"a control number past its section",
       EncodeRaw(sound, Control(2, 0, 0) + "\x82", "\x02", kZero, ""), PatchError::kBadBlock},
      {"a record cut short in its section", EncodeRaw(sound, "\x02\x0b", "\x02", kZero, ""),
       PatchError::kBadBlock},
      {"kept lengths left over", with_block([](Block& b) { b.kept[0] += "\x01"; }),
       PatchError::kBadBlock},
      {"changed lengths left over", with_block([](Block& b) { b.changed += "\x01"; }),
       PatchError::kBadBlock},
      {"first changed bytes left over", with_block([](Block& b) { b.first += "x"; }),
       PatchError::kBadBlock},
      {"second changed bytes left over", with_block([](Block& b) { b.second += "x"; }),
       PatchError::kBadBlock},
      {"later changed bytes left over", with_block([](Block& b) { b.later += "x"; }),
       PatchError::kBadBlock},
      {"a diff run longer than its record", EncodeRaw(sound, Control(2, 11, 0), "\x03", kZero, ""),
       PatchError::kBadDiffRun},
      {"changed bytes past the record's diff",
       EncodeRaw(sound, Control(2, 11, 0), "\x01", "\x02", "\x01\x01"), PatchError::kBadDiffRun},
      {"fewer changed bytes than a run's", EncodeRaw(sound, Control(2, 11, 0), "\x01", "\x01", ""),
       PatchError::kBadDiffRun},
      {"a run's second changed byte missing",
       HeaderBytes(sound) + Sizes({3, 1, 0, 0, 1, 1}) + Control(2, 11, 0) + kZero + "\x02x",
       PatchError::kBadDiffRun},
      {"a run's later changed bytes missing",
       EncodeRaw(sound, Control(3, 10, 0), kZero, "\x03", "xy"), PatchError::kBadDiffRun},
      {"a kept length in the section of another run's kind", with_runs_after_two(),
       PatchError::kBadDiffRun},
      {"no runs for a record's diff", EncodeRaw(sound, Control(2, 11, 0), "", "", ""),
       PatchError::kBadDiffRun},
      {"kept lengths run out", EncodeRaw(sound, Control(2, 11, 0), "", "\x02", "xx"),
       PatchError::kBadDiffRun},
      {"an empty diff run", EncodeRaw(sound, Control(2, 11, 0), kZero, kZero, ""),
       PatchError::kBadDiffRun},
      {"a number past 64 bits",
       EncodeRaw(sound, Control(2, 11, 0), std::string(9, '\xff') + "\x02", kZero, ""),
       PatchError::kBadDiffRun},
      {"a number of eleven bytes",
       EncodeRaw(sound, Control(2, 11, 0), std::string(10, '\x80') + std::string(1, '\0'), kZero,
                 ""),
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
    // Bytes may be out before a refusal: "another result" differs only in the header's digest,
    // which can be compared only once the whole result is made. Output is therefore usable only
    // after kNone, and `written` must count it in either case.
    EXPECT_EQ(result.size(), outcome.written) << c.name;
  }
}

TEST(PatchApplier, CatchesABaseThatDiffersByItsResultDigest) {
  std::string other = kBase;
  other[1] = 'a';  // "hallo, there": the kept bytes now make "hallp"
  std::string result;
  const PatchOutcome outcome =
      Apply(Encode(HeaderFor(kBase, kResult), SoundPieces()), other, &result);
  // The altered base has the right size, so the patch runs to its end. ApplyPatch does not report
  // the header's base digest as the mismatch; the result's digest is what shows it.
  EXPECT_EQ(outcome.error, PatchError::kResultDigestDiffers);
  EXPECT_EQ(result, "hallp, world!");
  // The digest of the bytes really written, not the one the header states.
  EXPECT_EQ(outcome.result_sha256, DigestOf("hallp, world!"));
}

TEST(PatchApplier, RefusesAPatchForAnotherFileThanTheCallerExpects) {
  const PatchHeader sound = HeaderFor(kBase, kResult);
  const std::string patch = Encode(sound, SoundPieces());
  // Filled from the patch's own header, so the unchanged case passes and each other case differs
  // in one field.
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
    // A fresh copy for each case, so that one case's change does not reach the next.
    PatchExpectation changed = expected;
    c.change(changed);
    MemoryPatchInput input(patch);
    MemoryPatchBase base(kBase);
    StringPatchOutput output;
    EXPECT_EQ(ApplyPatch(input, base, output, &changed).error, c.error) << c.name;
    // A patch that is not the expected one must be refused before its first write, though it would
    // apply to this base.
    EXPECT_EQ(output.bytes, c.error == PatchError::kNone ? kResult : "") << c.name;
  }
}

// Returning false means the patch cannot be read; its end would be true with a count of 0.
class FailingInput : public PatchInput {
 public:
  bool Read(unsigned char*, std::size_t, std::size_t*) override { return false; }
};

class FailingBase : public PatchBase {
 public:
  // The true size, so that the size check passes and the failure comes from ReadAt, not as
  // kBaseSizeDiffers.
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

  // Each call needs a new input, since the patch is read in order and an earlier call may have
  // used some of it. The base can be shared because it is read by offset.
  MemoryPatchInput input(patch);
  FailingBase no_base;
  EXPECT_EQ(ApplyPatch(input, no_base, output).error, PatchError::kBaseUnreadable);

  MemoryPatchInput again(patch);
  FailingOutput no_output;
  EXPECT_EQ(ApplyPatch(again, base, no_output).error, PatchError::kOutputFailed);
}

TEST(PatchApplier, NamesEachErrorApart) {
  std::set<std::string> names;
  // The loop counts on the values running from 0 without gaps and on this one being the last; an
  // error added after it would go unchecked until this line is changed.
  const int last = static_cast<int>(PatchError::kResultDigestDiffers);
  for (int value = 0; value <= last; ++value) {
    const std::string name = PatchErrorName(static_cast<PatchError>(value));
    EXPECT_NE(name, "unknown") << value;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

}  // namespace

}  // namespace updater
