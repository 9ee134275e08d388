#include "pack/binary_diff.h"

#include <new>
#include <vector>

#include "core/release/file_sha256.h"
#include "pack/patch_writer.h"
#include "pack/suffix_sort/suffix_sort.h"

namespace updater {

namespace {

bool DigestOf(const std::string& bytes, Sha256Bytes* digest) {
  Sha256Stream hash;
  return hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) &&
         hash.Finish(digest);
}

// Records on their way to the writer: one that writes nothing only moves the base position, so
// its move joins the record before it.
class RecordQueue {
 public:
  RecordQueue(PatchWriter& writer, const unsigned char* base, const unsigned char* result)
      : writer_(writer), base_(base), result_(result) {}

  bool Add(const PatchRecord& record, std::int64_t base_at, std::int64_t result_at) {
    if (held_ && record.diff_length == 0 && record.extra_length == 0) {
      held_record_.base_seek += record.base_seek;
      return true;
    }
    if (!Flush()) return false;
    held_ = true;
    held_record_ = record;
    held_base_at_ = base_at;
    held_result_at_ = result_at;
    return true;
  }

  bool Flush() {
    if (!held_) return true;
    held_ = false;
    return writer_.WriteRecord(held_record_, base_ + held_base_at_, result_ + held_result_at_);
  }

 private:
  PatchWriter& writer_;
  const unsigned char* base_;
  const unsigned char* result_;
  bool held_ = false;
  PatchRecord held_record_;
  std::int64_t held_base_at_ = 0;
  std::int64_t held_result_at_ = 0;
};

// bsdiff's scan: finds in the suffix array an exact match for the result at each position,
// extends the stretch before it forwards (from the last match) and backwards (from the new one)
// while more bytes agree than differ, and emits the stretch between as extra bytes.
bool ScanForRecords(const std::vector<std::int32_t>& order, const unsigned char* old,
                    std::int64_t old_size, const unsigned char* now, std::int64_t now_size,
                    RecordQueue& queue) {
  std::int64_t scan = 0, len = 0, pos = 0;
  std::int64_t last_scan = 0, last_pos = 0, last_offset = 0;
  while (scan < now_size) {
    std::int64_t old_score = 0;
    std::int64_t scsc = scan += len;
    for (; scan < now_size; ++scan) {
      std::int32_t found = 0;
      len = updater_suffix_search(order.data(), old, static_cast<std::int32_t>(old_size),
                                  now + scan, static_cast<std::int32_t>(now_size - scan), &found);
      pos = found;
      for (; scsc < scan + len; ++scsc) {
        if (scsc + last_offset < old_size && old[scsc + last_offset] == now[scsc]) ++old_score;
      }
      if ((len == old_score && len != 0) || len > old_score + 8) break;
      if (scan + last_offset < old_size && old[scan + last_offset] == now[scan]) --old_score;
    }
    if (len == old_score && scan != now_size) continue;

    std::int64_t s = 0, best_forward = 0, forward = 0;
    for (std::int64_t i = 0; last_scan + i < scan && last_pos + i < old_size;) {
      if (old[last_pos + i] == now[last_scan + i]) ++s;
      ++i;
      if (s * 2 - i > best_forward * 2 - forward) {
        best_forward = s;
        forward = i;
      }
    }
    std::int64_t backward = 0;
    if (scan < now_size) {
      std::int64_t best_backward = 0;
      s = 0;
      for (std::int64_t i = 1; scan >= last_scan + i && pos >= i; ++i) {
        if (old[pos - i] == now[scan - i]) ++s;
        if (s * 2 - i > best_backward * 2 - backward) {
          best_backward = s;
          backward = i;
        }
      }
    }
    if (last_scan + forward > scan - backward) {
      const std::int64_t overlap = (last_scan + forward) - (scan - backward);
      std::int64_t best = 0, split = 0;
      s = 0;
      for (std::int64_t i = 0; i < overlap; ++i) {
        if (now[last_scan + forward - overlap + i] == old[last_pos + forward - overlap + i]) ++s;
        if (now[scan - backward + i] == old[pos - backward + i]) --s;
        if (s > best) {
          best = s;
          split = i + 1;
        }
      }
      forward += split - overlap;
      backward -= split;
    }

    PatchRecord record;
    record.diff_length = static_cast<std::uint64_t>(forward);
    record.extra_length = static_cast<std::uint64_t>((scan - backward) - (last_scan + forward));
    record.base_seek = (pos - backward) - (last_pos + forward);
    if (!queue.Add(record, last_pos, last_scan)) return false;
    last_scan = scan - backward;
    last_pos = pos - backward;
    last_offset = pos - scan;
  }
  return true;
}

}  // namespace

bool MakeBinaryPatch(const std::string& base, const std::string& result, PatchOutput& sink) {
  if (base.size() > kLargestDiffedFile || result.size() > kLargestDiffedFile) return false;
  PatchHeader header;
  header.base_size = base.size();
  header.result_size = result.size();
  if (!DigestOf(base, &header.base_sha256) || !DigestOf(result, &header.result_sha256)) {
    return false;
  }
  PatchWriter writer(sink);
  if (!writer.WriteHeader(header)) return false;
  const auto* old = reinterpret_cast<const unsigned char*>(base.data());
  const auto* now = reinterpret_cast<const unsigned char*>(result.data());
  RecordQueue queue(writer, old, now);
  if (result.empty()) return true;
  if (base.empty()) {
    PatchRecord record;
    record.extra_length = result.size();
    return queue.Add(record, 0, 0) && queue.Flush() && writer.Finish();
  }

  std::vector<std::int32_t> order;
  try {
    order.resize(base.size() + 1);
    std::vector<std::int32_t> scratch(base.size() + 1);
    updater_suffix_sort(order.data(), scratch.data(), old, static_cast<std::int32_t>(base.size()));
  } catch (const std::bad_alloc&) {
    // Too large for this machine's memory: the caller ships the file whole.
    return false;
  }
  return ScanForRecords(order, old, static_cast<std::int64_t>(base.size()), now,
                        static_cast<std::int64_t>(result.size()), queue) &&
         queue.Flush() && writer.Finish();
}

}  // namespace updater
