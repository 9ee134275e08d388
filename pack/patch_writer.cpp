#include "pack/patch_writer.h"

#include <algorithm>

namespace updater {

namespace {

// A run of changed bytes is cut into pieces of at most this many, so that one run always fits a
// block with room to spare.
constexpr std::uint64_t kLongestChangedRun = 4096;
// The most a run's two numbers and a record's three take.
constexpr std::size_t kRunNumbersRoom = 2 * kPatchNumberMaxSize;
constexpr std::size_t kControlRoom = 3 * kPatchNumberMaxSize;

void AppendNumber(std::uint64_t value, std::vector<unsigned char>* out) {
  unsigned char raw[kPatchNumberMaxSize];
  const std::size_t size = EncodePatchNumber(value, raw);
  out->insert(out->end(), raw, raw + size);
}

}  // namespace

bool PatchWriter::WriteHeader(const PatchHeader& header) {
  unsigned char raw[kPatchHeaderSize];
  EncodePatchHeader(header, raw);
  return sink_.Write(raw, sizeof raw);
}

std::size_t PatchWriter::BlockSize() const {
  return control_.size() + kept_.size() + changed_.size() + bytes_.size();
}

void PatchWriter::AddControl(const PatchRecord& record, const unsigned char* extra) {
  AppendNumber(record.diff_length, &control_);
  AppendNumber(record.extra_length, &control_);
  AppendNumber(EncodePatchSeek(record.base_seek), &control_);
  if (record.extra_length != 0) extras_.push_back({extra, record.extra_length});
}

bool PatchWriter::WriteRecord(const PatchRecord& record, const unsigned char* base,
                              const unsigned char* result) {
  // The diff's part gathered in this block but not yet in a record of it.
  std::uint64_t pending = 0;
  for (std::uint64_t i = 0; i < record.diff_length;) {
    const std::uint64_t same_from = i;
    while (i < record.diff_length && result[i] == base[i]) ++i;
    const std::uint64_t changed_from = i;
    const std::uint64_t changed_until =
        changed_from + std::min(kLongestChangedRun, record.diff_length - changed_from);
    while (i < changed_until && result[i] != base[i]) ++i;
    const std::size_t needs = kRunNumbersRoom + static_cast<std::size_t>(i - changed_from);
    if (BlockSize() + needs + kControlRoom > kPatchBlockLimit) {
      // The block is full: the diff so far becomes a record of its own, which the rest continues
      // in the next block from where it ended.
      if (pending != 0) {
        PatchRecord done;
        done.diff_length = pending;
        AddControl(done, nullptr);
        pending = 0;
      }
      if (!WriteBlock()) return false;
    }
    AppendNumber(changed_from - same_from, &kept_);
    AppendNumber(i - changed_from, &changed_);
    for (std::uint64_t j = changed_from; j < i; ++j) {
      bytes_.push_back(static_cast<unsigned char>(result[j] - base[j]));
    }
    pending += i - same_from;
  }
  if (BlockSize() + kControlRoom > kPatchBlockLimit && !WriteBlock()) return false;
  PatchRecord rest = record;
  rest.diff_length = pending;
  AddControl(rest, result + record.diff_length);
  return true;
}

bool PatchWriter::WriteBlock() {
  if (control_.empty()) return true;
  std::vector<unsigned char> head;
  AppendNumber(control_.size(), &head);
  AppendNumber(kept_.size(), &head);
  AppendNumber(changed_.size(), &head);
  AppendNumber(bytes_.size(), &head);
  bool written = sink_.Write(head.data(), head.size()) &&
                 sink_.Write(control_.data(), control_.size()) &&
                 (kept_.empty() || sink_.Write(kept_.data(), kept_.size())) &&
                 (changed_.empty() || sink_.Write(changed_.data(), changed_.size())) &&
                 (bytes_.empty() || sink_.Write(bytes_.data(), bytes_.size()));
  for (const Extra& extra : extras_) {
    // PatchOutput takes a size_t: a long extra goes in pieces.
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
    for (std::uint64_t done = 0; written && done < extra.size; done += kPiece) {
      written = sink_.Write(extra.bytes + done,
                            static_cast<std::size_t>(std::min(kPiece, extra.size - done)));
    }
  }
  control_.clear();
  kept_.clear();
  changed_.clear();
  bytes_.clear();
  extras_.clear();
  return written;
}

bool PatchWriter::Finish() { return WriteBlock(); }

}  // namespace updater
