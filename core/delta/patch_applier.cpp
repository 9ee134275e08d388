#include "core/delta/patch_applier.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater {

namespace {

// The buffers' sizes: the applier's own memory is about five of them and a block
// (kPatchBlockLimit).
constexpr std::size_t kChunk = 16 * 1024;

// The patch read through a buffer, each read told apart as complete, short or failed.
class PatchReader {
 public:
  explicit PatchReader(PatchInput& input) : input_(input), buffer_(kChunk) {}

  // Exactly `size` bytes; kTruncated when the patch ends before them.
  PatchError ReadExact(unsigned char* data, std::size_t size) {
    while (size > 0) {
      if (start_ == end_) {
        const PatchError refill = Refill();
        if (refill != PatchError::kNone) return refill;
        if (start_ == end_) return PatchError::kTruncated;
      }
      const std::size_t take = std::min(size, end_ - start_);
      std::memcpy(data, buffer_.data() + start_, take);
      start_ += take;
      data += take;
      size -= take;
    }
    return PatchError::kNone;
  }

  // A number of the stream (patch_format.h), read a byte at a time; `malformed` when it is
  // longer than kPatchNumberMaxSize bytes or 64 bits.
  PatchError ReadNumber(std::uint64_t* value, PatchError malformed) {
    unsigned char raw[kPatchNumberMaxSize];
    for (std::size_t size = 0; size < kPatchNumberMaxSize; ++size) {
      const PatchError error = ReadExact(raw + size, 1);
      if (error != PatchError::kNone) return error;
      if ((raw[size] & 0x80) == 0) {
        const unsigned char* at = raw;
        return DecodePatchNumber(&at, raw + size + 1, value) ? PatchError::kNone : malformed;
      }
    }
    return malformed;
  }

  // kNone when no byte is left, kTrailingData when one is.
  PatchError ExpectEnd() {
    if (start_ == end_) {
      const PatchError refill = Refill();
      if (refill != PatchError::kNone) return refill;
    }
    return start_ == end_ ? PatchError::kNone : PatchError::kTrailingData;
  }

 private:
  PatchError Refill() {
    start_ = end_ = 0;
    if (ended_) return PatchError::kNone;
    std::size_t got = 0;
    if (!input_.Read(buffer_.data(), buffer_.size(), &got)) return PatchError::kPatchUnreadable;
    // A reader that claims more than it was given is treated as a failed one.
    if (got > buffer_.size()) return PatchError::kPatchUnreadable;
    if (got == 0) ended_ = true;
    end_ = got;
    return PatchError::kNone;
  }

  PatchInput& input_;
  std::vector<unsigned char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// The result gathered into pieces of kChunk bytes, each hashed and written whole: diff runs are
// often a few bytes long, and the output and the hash are called per piece, not per run.
class ResultWriter {
 public:
  explicit ResultWriter(PatchOutput& output) : output_(output) { buffer_.reserve(kChunk); }

  PatchError Write(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kChunk - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + take);
      made_ += take;
      data += take;
      size -= take;
      if (buffer_.size() == kChunk) {
        const PatchError error = Flush();
        if (error != PatchError::kNone) return error;
      }
    }
    return PatchError::kNone;
  }

  // Hands the gathered bytes on.
  PatchError Flush() {
    if (buffer_.empty()) return PatchError::kNone;
    if (!hash_.Update(buffer_.data(), buffer_.size())) return PatchError::kHashFailed;
    if (!output_.Write(buffer_.data(), buffer_.size())) return PatchError::kOutputFailed;
    delivered_ += buffer_.size();
    buffer_.clear();
    return PatchError::kNone;
  }

  // Result bytes made so far, and those the output has taken.
  std::uint64_t made() const { return made_; }
  std::uint64_t delivered() const { return delivered_; }
  bool Finish(Sha256Bytes* digest) { return hash_.Finish(digest); }

 private:
  PatchOutput& output_;
  Sha256Stream hash_;
  std::vector<unsigned char> buffer_;
  std::uint64_t made_ = 0;
  std::uint64_t delivered_ = 0;
};

// The base read through a window of kChunk bytes: runs read it a few bytes at a time, mostly
// forwards, and the reader is asked once per window.
class BaseWindow {
 public:
  explicit BaseWindow(PatchBase& base) : base_(base), buffer_(kChunk) {}

  // `size` (at most kChunk) bytes from `position`; the caller has checked them inside the base.
  PatchError Read(std::uint64_t position, unsigned char* data, std::size_t size) {
    if (position < start_ || position - start_ > length_ || size > length_ - (position - start_)) {
      const std::uint64_t left = base_.Size() - position;
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left));
      if (length < size || !base_.ReadAt(position, buffer_.data(), length)) {
        length_ = 0;
        return PatchError::kBaseUnreadable;
      }
      start_ = position;
      length_ = length;
    }
    std::memcpy(data, buffer_.data() + (position - start_), size);
    return PatchError::kNone;
  }

 private:
  PatchBase& base_;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// Validates a record against what is left of the result and the base position; the checks are
// written so that no sum can wrap.
PatchError CheckRecord(const PatchRecord& record, std::uint64_t left, std::uint64_t base_position,
                       std::uint64_t base_size) {
  if (record.diff_length > left || record.extra_length > left - record.diff_length) {
    return PatchError::kPastResult;
  }
  if (record.diff_length > base_size - base_position) return PatchError::kOutsideBase;
  const std::uint64_t after_diff = base_position + record.diff_length;
  if (record.base_seek < 0) {
    // The magnitude as unsigned, defined for INT64_MIN too.
    const std::uint64_t back = ~static_cast<std::uint64_t>(record.base_seek) + 1;
    if (back > after_diff) return PatchError::kOutsideBase;
  } else if (static_cast<std::uint64_t>(record.base_seek) > base_size - after_diff) {
    return PatchError::kOutsideBase;
  }
  return PatchError::kNone;
}

// `size` bytes of the base from `position`, unchanged.
PatchError CopyBase(BaseWindow& base, std::uint64_t position, std::uint64_t size,
                    std::vector<unsigned char>& old, ResultWriter& writer) {
  while (size > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
    PatchError error = base.Read(position, old.data(), take);
    if (error == PatchError::kNone) error = writer.Write(old.data(), take);
    if (error != PatchError::kNone) return error;
    position += take;
    size -= take;
  }
  return PatchError::kNone;
}

// One of a block's sections, read from its start; `at` never passes `end`.
struct Section {
  unsigned char* at;
  unsigned char* end;

  bool Number(std::uint64_t* value) {
    const unsigned char* next = at;
    if (!DecodePatchNumber(&next, end, value)) return false;
    at += next - at;
    return true;
  }
  std::uint64_t Left() const { return static_cast<std::uint64_t>(end - at); }
};

// A diff run's `size` changed bytes, taken from the block's sections by their place in the run
// (the caller has checked that they hold them), each added to the base's byte from `position`.
PatchError AddToBase(Section* sections, BaseWindow& base, std::uint64_t position,
                     std::uint64_t size, std::vector<unsigned char>& data,
                     std::vector<unsigned char>& old, ResultWriter& writer) {
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kChunk));
    std::size_t filled = 0;
    if (done == 0) data[filled++] = *sections[kFirstChangeSection].at++;
    if (done + filled == 1 && filled < take) data[filled++] = *sections[kSecondChangeSection].at++;
    Section& later = sections[kLaterChangeSection];
    std::memcpy(data.data() + filled, later.at, take - filled);
    later.at += take - filled;
    PatchError error = base.Read(position, old.data(), take);
    if (error != PatchError::kNone) return error;
    for (std::size_t i = 0; i < take; ++i) data[i] = static_cast<unsigned char>(data[i] + old[i]);
    error = writer.Write(data.data(), take);
    if (error != PatchError::kNone) return error;
    position += take;
    done += take;
  }
  return PatchError::kNone;
}

// Whether the sections hold a diff run's `size` changed bytes.
bool HoldsChanges(const Section* sections, std::uint64_t size) {
  if (size > 0 && sections[kFirstChangeSection].Left() == 0) return false;
  if (size > 1 && sections[kSecondChangeSection].Left() == 0) return false;
  return size <= 2 || size - 2 <= sections[kLaterChangeSection].Left();
}

// A block's section sizes, checked against kPatchBlockLimit one at a time so that no sum can
// wrap; kBadBlock for a block of no record or past the limit.
PatchError ReadBlockSizes(PatchReader& reader, std::uint64_t sizes[kPatchSectionCount]) {
  std::uint64_t room = kPatchBlockLimit;
  for (std::size_t i = 0; i < kPatchSectionCount; ++i) {
    const PatchError error = reader.ReadNumber(&sizes[i], PatchError::kBadBlock);
    if (error != PatchError::kNone) return error;
    if (sizes[i] > room) return PatchError::kBadBlock;
    room -= sizes[i];
  }
  return sizes[kControlSection] == 0 ? PatchError::kBadBlock : PatchError::kNone;
}

PatchError ApplyRecords(PatchReader& reader, BaseWindow& base, const PatchHeader& header,
                        ResultWriter& writer) {
  std::vector<unsigned char> block(kPatchBlockLimit);
  std::vector<unsigned char> data(kChunk);
  std::vector<unsigned char> old(kChunk);
  std::uint64_t base_position = 0;
  while (writer.made() < header.result_size) {
    std::uint64_t sizes[kPatchSectionCount];
    PatchError error = ReadBlockSizes(reader, sizes);
    if (error != PatchError::kNone) return error;
    Section sections[kPatchSectionCount];
    unsigned char* from = block.data();
    for (std::size_t i = 0; i < kPatchSectionCount; ++i) {
      sections[i] = {from, from + sizes[i]};
      from += sizes[i];
    }
    error = reader.ReadExact(block.data(), static_cast<std::size_t>(from - block.data()));
    if (error != PatchError::kNone) return error;
    Section& control = sections[kControlSection];
    Section& changed = sections[kChangedSection];
    std::uint64_t previous_changed = 0;

    while (control.Left() > 0) {
      PatchRecord record;
      std::uint64_t seek = 0;
      if (!control.Number(&record.diff_length) || !control.Number(&record.extra_length) ||
          !control.Number(&seek)) {
        return PatchError::kBadBlock;
      }
      record.base_seek = DecodePatchSeek(seek);
      error =
          CheckRecord(record, header.result_size - writer.made(), base_position, header.base_size);
      if (error != PatchError::kNone) return error;

      for (std::uint64_t left = record.diff_length; left > 0;) {
        std::uint64_t same = 0;
        std::uint64_t count = 0;
        if (!sections[KeptSectionAfter(previous_changed)].Number(&same) ||
            !changed.Number(&count)) {
          return PatchError::kBadDiffRun;
        }
        previous_changed = count;
        if ((same == 0 && count == 0) || same > left || count > left - same ||
            !HoldsChanges(sections, count)) {
          return PatchError::kBadDiffRun;
        }
        error = CopyBase(base, base_position, same, old, writer);
        if (error != PatchError::kNone) return error;
        base_position += same;
        error = AddToBase(sections, base, base_position, count, data, old, writer);
        if (error != PatchError::kNone) return error;
        base_position += count;
        left -= same + count;
      }
      for (std::uint64_t left = record.extra_length; left > 0;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        error = reader.ReadExact(data.data(), take);
        if (error != PatchError::kNone) return error;
        error = writer.Write(data.data(), take);
        if (error != PatchError::kNone) return error;
        left -= take;
      }
      // CheckRecord proved the target within [0, base size].
      base_position =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(base_position) + record.base_seek);
    }
    // Every run and changed byte belongs to a record of the block.
    for (const Section& section : sections) {
      if (section.Left() != 0) return PatchError::kBadBlock;
    }
  }
  return reader.ExpectEnd();
}

}  // namespace

const char* PatchErrorName(PatchError error) {
  switch (error) {
    case PatchError::kNone:
      return "none";
    case PatchError::kPatchUnreadable:
      return "patch_unreadable";
    case PatchError::kTruncated:
      return "patch_truncated";
    case PatchError::kNotAPatch:
      return "patch_magic";
    case PatchError::kUnsupportedVersion:
      return "patch_version";
    case PatchError::kUnknownFlags:
      return "patch_flags";
    case PatchError::kBaseSizeDiffers:
      return "base_size_differs";
    case PatchError::kNotTheExpectedPatch:
      return "patch_not_expected";
    case PatchError::kPastResult:
      return "patch_past_result";
    case PatchError::kOutsideBase:
      return "patch_outside_base";
    case PatchError::kBadDiffRun:
      return "patch_diff_run";
    case PatchError::kBadBlock:
      return "patch_block";
    case PatchError::kTrailingData:
      return "patch_trailing_data";
    case PatchError::kBaseUnreadable:
      return "base_unreadable";
    case PatchError::kOutputFailed:
      return "output_failed";
    case PatchError::kHashFailed:
      return "hash_failed";
    case PatchError::kResultDigestDiffers:
      return "result_digest_differs";
  }
  return "unknown";
}

PatchOutcome ApplyPatch(PatchInput& patch, PatchBase& base, PatchOutput& output,
                        const PatchExpectation* expected) {
  PatchOutcome outcome;
  PatchReader reader(patch);
  unsigned char raw[kPatchHeaderSize];
  outcome.error = reader.ReadExact(raw, sizeof raw);
  if (outcome.error != PatchError::kNone) return outcome;
  if (!PatchHasMagic(raw)) {
    outcome.error = PatchError::kNotAPatch;
    return outcome;
  }
  outcome.header = DecodePatchHeader(raw);
  if (outcome.header.version != kPatchVersion) {
    outcome.error = PatchError::kUnsupportedVersion;
  } else if (outcome.header.flags != 0) {
    outcome.error = PatchError::kUnknownFlags;
  } else if (expected != nullptr && (outcome.header.base_size != expected->base_size ||
                                     outcome.header.base_sha256 != expected->base_sha256 ||
                                     outcome.header.result_size != expected->result_size ||
                                     outcome.header.result_sha256 != expected->result_sha256)) {
    outcome.error = PatchError::kNotTheExpectedPatch;
  } else if (outcome.header.base_size != base.Size()) {
    outcome.error = PatchError::kBaseSizeDiffers;
  }
  if (outcome.error != PatchError::kNone) return outcome;

  ResultWriter writer(output);
  BaseWindow window(base);
  outcome.error = ApplyRecords(reader, window, outcome.header, writer);
  // The bytes made before an error are handed on too: the output holds what `written` says.
  if (outcome.error != PatchError::kOutputFailed && outcome.error != PatchError::kHashFailed) {
    const PatchError flushed = writer.Flush();
    if (outcome.error == PatchError::kNone) outcome.error = flushed;
  }
  outcome.written = writer.delivered();
  if (outcome.error != PatchError::kNone) return outcome;
  if (!writer.Finish(&outcome.result_sha256)) {
    outcome.error = PatchError::kHashFailed;
  } else if (outcome.result_sha256 != outcome.header.result_sha256) {
    outcome.error = PatchError::kResultDigestDiffers;
  }
  return outcome;
}

}  // namespace updater
