#include "core/signing/checking_copy.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/signing/file_holes.h"

namespace updater {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// A reader that waits this far beyond the copy's front wants bytes the front would take long
// to reach (the central directory at the end of a zip): they are copied next, from the end down.
// Nearer, the front comes soon enough.
constexpr std::uint64_t kNearFront = 4 * 1024 * 1024;

// The pieces the copy takes in order, handed from the copying thread to the hashing one in a
// few fixed slots: the hash, the slowest part, runs beside the reads and writes.
class PieceQueue {
 public:
  PieceQueue() : memory_(new char[kSlots * kPiece]) {}

  // The copier: a free slot to fill, once there is one.
  char* Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this]() { return count_ < kSlots; });
    return memory_.get() + ((head_ + count_) % kSlots) * kPiece;
  }
  // The copier: the slot Free() gave holds `length` bytes, the next in order.
  void Filled(std::size_t length) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lengths_[(head_ + count_) % kSlots] = length;
      ++count_;
    }
    changed_.notify_all();
  }
  // The copier: no more pieces come.
  void Close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // The hasher: the oldest piece, once there is one; false once none is left after Close.
  bool Next(const char** data, std::size_t* length) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this]() { return count_ > 0 || closed_; });
    if (count_ == 0) return false;
    *data = memory_.get() + head_ * kPiece;
    *length = lengths_[head_];
    return true;
  }
  // The hasher: the piece Next gave is hashed; its slot is free.
  void Done() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      head_ = (head_ + 1) % kSlots;
      --count_;
    }
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kSlots = 4;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<char[]> memory_;
  std::size_t lengths_[kSlots] = {};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace

CheckingCopy::~CheckingCopy() {
  stop_ = true;
  thread_.Join();
  if (copy_.valid()) {
    (void)RemoveOpenedFile(copy_, path_);  // one left behind is removed by the next run
  }
}

bool CheckingCopy::Start(const std::wstring& source, const std::wstring& folder,
                         const SigningKey& key, SignedFileRecord* record) {
  record_ = record;
  key_ = &key;
  record->file = source;
  record->signatureFile = source + kSignatureSuffix;
  record->outcome = [&]() {
    if (!key.usable) {
      record->error = key.error;
      return SignedOutcome::kKeyUnusable;
    }
    const SignedOutcome opened = OpenHandedIn(source, false, &source_);
    if (opened != SignedOutcome::kVerified) {
      record->error = source_.error;
      return opened;
    }
    if (!SizeOfFile(source_.file, &size_)) {
      record->error = LastSystemError();
      return SignedOutcome::kFileUnreadable;
    }
    if (CheckRoomFor(size_, folder, &record->error) != SignedOutcome::kVerified) {
      return SignedOutcome::kNoRoom;
    }
    copy_ = CreateCopyFile(folder, &path_, record);
    if (!copy_.valid()) return SignedOutcome::kCopyFailed;
    // The end of the file is copied first; without holes, NTFS would first write zeros up to
    // it. Slower then, never wrong.
    (void)AllowHoles(copy_);
    // Without a signature by the key, nothing of the file is read or copied.
    return ReadSignatureFor(key, record, &signature_);
  }();
  if (record->outcome != SignedOutcome::kVerified) {
    if (copy_.valid()) {
      (void)RemoveOpenedFile(copy_, path_);  // one left behind is removed by the next run
      copy_.reset();
    }
    judged_ = true;
    return false;
  }
  progress_ = std::make_unique<CopyProgress>(size_);
  SystemError error;
  if (!thread_.Start([this]() { Run(); }, &error)) {
    record->outcome = SignedOutcome::kCopyFailed;
    record->error = error;
    progress_.reset();
    (void)RemoveOpenedFile(copy_, path_);  // one left behind is removed by the next run
    copy_.reset();
    judged_ = true;
    return false;
  }
  return true;
}

bool CheckingCopy::ReadAt(std::uint64_t offset, char* into, std::size_t size, std::size_t* got) {
  *got = 0;
  std::uint64_t available = 0;
  if (progress_ == nullptr || !progress_->WaitFor(offset, &available)) return false;
  if (available == 0) return true;
  return ReadCopy(offset, into, static_cast<std::size_t>(std::min<std::uint64_t>(size, available)),
                  got);
}

bool CheckingCopy::Verdict() {
  if (judged_) return holds_;
  judged_ = true;
  thread_.Join();
  record_->outcome = outcome_;
  if (outcome_ != SignedOutcome::kVerified) record_->error = error_;
  holds_ = outcome_ == SignedOutcome::kVerified;
  return holds_;
}

VerifiedCopy CheckingCopy::TakeVerified() {
  if (!Verdict()) return VerifiedCopy();
  VerifiedCopy verified(std::move(source_), std::move(copy_), std::move(path_));
  copy_.reset();
  return verified;
}

void CheckingCopy::Run() {
  outcome_ = Copy();
  // Readers waiting for bytes that will not come, or reading bytes that were not signed, stop.
  if (outcome_ != SignedOutcome::kVerified) progress_->Fail();
  answered_ = true;
}

SignedOutcome CheckingCopy::Copy() {
  const std::unique_ptr<char[]> fromEnd(new char[kPiece]);
  FileDigest digest;
  PieceQueue queue;
  Thread hasher;
  if (!hasher.Start(
          [&digest, &queue]() {
            const char* data = nullptr;
            std::size_t length = 0;
            while (queue.Next(&data, &length)) {
              digest.Add(data, length);
              queue.Done();
            }
          },
          &error_)) {
    return SignedOutcome::kCopyFailed;
  }
  // The copy holds [0, front) and [back, size_); the digest takes [0, front) in order.
  std::uint64_t front = 0;
  std::uint64_t back = size_;
  const SignedOutcome copied = [&]() {
    while (front < back) {
      if (stop_) return SignedOutcome::kCopyFailed;
      std::uint64_t wanted = 0;
      const bool atEnd = progress_->Wanted(&wanted) && wanted >= front + kNearFront;
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, back - front));
      const std::uint64_t at = atEnd ? back - length : front;
      char* piece = atEnd ? fromEnd.get() : queue.Free();
      const SignedOutcome read = ReadSource(at, piece, length);
      if (read != SignedOutcome::kVerified) return read;
      // The copy is what is read from here on: the download's pages can serve the copy's.
      (void)ForgetCachedBytes(source_.file, at, length);  // only memory: the file is unchanged
      if (!WriteCopy(at, piece, length)) return SignedOutcome::kCopyFailed;
      if (atEnd) {
        back = at;
      } else {
        queue.Filled(length);
        front += length;
      }
      progress_->Held(front, back);
    }
    return SignedOutcome::kVerified;
  }();
  queue.Close();
  hasher.Join();
  if (copied != SignedOutcome::kVerified) return copied;
  // What was copied from the end is hashed as the copy holds it: the source may differ by now.
  for (std::uint64_t at = front; at < size_;) {
    if (stop_) return SignedOutcome::kCopyFailed;
    std::size_t got = 0;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - at));
    if (!ReadCopy(at, fromEnd.get(), length, &got) || got != length) {
      error_ = LastSystemError();
      return SignedOutcome::kCopyFailed;
    }
    digest.Add(fromEnd.get(), length);
    at += length;
  }
  // Bytes beyond the size it had when opened were written meanwhile: one more is all that is
  // read, and the copy never holds it.
  std::int64_t moved = 0;
  std::size_t beyond = 0;
  char probe = 0;
  if (!SeekFile(source_.file, static_cast<std::int64_t>(size_), SeekOrigin::kBegin, &moved) ||
      !ReadFromFile(source_.file, &probe, 1, &beyond)) {
    error_ = LastSystemError();
    return SignedOutcome::kFileUnreadable;
  }
  if (beyond != 0) return SignedOutcome::kFileChanged;
  std::uint64_t actual = 0;
  {
    const std::lock_guard<std::mutex> lock(io_);
    if (!SizeOfFile(copy_, &actual) || actual != size_) return SignedOutcome::kCopyFailed;
  }
  return CheckDigest(*key_, signature_, digest.Finish());
}

SignedOutcome CheckingCopy::ReadSource(std::uint64_t offset, char* into, std::size_t size) {
  std::int64_t moved = 0;
  if (!SeekFile(source_.file, static_cast<std::int64_t>(offset), SeekOrigin::kBegin, &moved)) {
    error_ = LastSystemError();
    return SignedOutcome::kFileUnreadable;
  }
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    if (!ReadFromFile(source_.file, into + done, size - done, &got)) {
      error_ = LastSystemError();
      return SignedOutcome::kFileUnreadable;
    }
    // Cut short since it was opened.
    if (got == 0) return SignedOutcome::kFileChanged;
    done += got;
  }
  return SignedOutcome::kVerified;
}

bool CheckingCopy::WriteCopy(std::uint64_t offset, const char* from, std::size_t size) {
  const std::lock_guard<std::mutex> lock(io_);
  std::int64_t moved = 0;
  if (SeekFile(copy_, static_cast<std::int64_t>(offset), SeekOrigin::kBegin, &moved) &&
      WriteToFile(copy_, from, size)) {
    return true;
  }
  error_ = LastSystemError();
  return false;
}

bool CheckingCopy::ReadCopy(std::uint64_t offset, char* into, std::size_t size, std::size_t* got) {
  const std::lock_guard<std::mutex> lock(io_);
  std::int64_t moved = 0;
  if (!SeekFile(copy_, static_cast<std::int64_t>(offset), SeekOrigin::kBegin, &moved)) {
    return false;
  }
  *got = 0;
  while (*got < size) {
    std::size_t read = 0;
    if (!ReadFromFile(copy_, into + *got, size - *got, &read)) return false;
    if (read == 0) break;
    *got += read;
  }
  return true;
}

}  // namespace updater
