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
  std::size_t size = 0;
  for (const std::vector<unsigned char>& section : sections_) size += section.size();
  return size;
}

void PatchWriter::AddControl(const PatchRecord& record, const unsigned char* extra) {
  std::vector<unsigned char>& control = sections_[kControlSection];
  AppendNumber(record.diff_length, &control);
  AppendNumber(record.extra_length, &control);
  AppendNumber(EncodePatchSeek(record.base_seek), &control);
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
    AppendNumber(changed_from - same_from, &sections_[KeptSectionAfter(previous_changed_)]);
    AppendNumber(i - changed_from, &sections_[kChangedSection]);
    previous_changed_ = i - changed_from;
    for (std::uint64_t j = changed_from; j < i; ++j) {
      const std::size_t place = j == changed_from       ? kFirstChangeSection
                                : j == changed_from + 1 ? kSecondChangeSection
                                                        : kLaterChangeSection;
      sections_[place].push_back(static_cast<unsigned char>(result[j] - base[j]));
    }
    pending += i - same_from;
  }
  // Only when this record added no run to the block (each run left room for the control
  // numbers): nothing of it is left behind.
  if (BlockSize() + kControlRoom > kPatchBlockLimit && !WriteBlock()) return false;
  PatchRecord rest = record;
  rest.diff_length = pending;
  AddControl(rest, result + record.diff_length);
  return true;
}

bool PatchWriter::WriteBlock() {
  if (sections_[kControlSection].empty()) return true;
  std::vector<unsigned char> head;
  for (const std::vector<unsigned char>& section : sections_) AppendNumber(section.size(), &head);
  bool written = sink_.Write(head.data(), head.size());
  for (const std::vector<unsigned char>& section : sections_) {
    written = written && (section.empty() || sink_.Write(section.data(), section.size()));
  }
  for (const Extra& extra : extras_) {
    // PatchOutput takes a size_t: a long extra goes in pieces.
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
    for (std::uint64_t done = 0; written && done < extra.size; done += kPiece) {
      written = sink_.Write(extra.bytes + done,
                            static_cast<std::size_t>(std::min(kPiece, extra.size - done)));
    }
  }
  for (std::vector<unsigned char>& section : sections_) section.clear();
  extras_.clear();
  previous_changed_ = 0;
  return written;
}

bool PatchWriter::Finish() { return WriteBlock(); }

}  // namespace updater
