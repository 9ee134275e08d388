#include "core/signing/checking_copy.h"

#include <algorithm>
#include <utility>

#include "core/os/files.h"
#include "core/os/system_error.h"

namespace updater {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// A reader that waits this far beyond the copy's front wants bytes the front would take long
// to reach (the central directory at the end of a zip): they are copied next, from the end down.
// Nearer, the front comes soon enough.
constexpr std::uint64_t kNearFront = 4 * 1024 * 1024;

}  // namespace

CheckingCopy::~CheckingCopy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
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
  thread_ = std::thread([this]() { Run(); });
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
  if (thread_.joinable()) thread_.join();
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
}

SignedOutcome CheckingCopy::Copy() {
  const std::unique_ptr<char[]> buffer(new char[kPiece]);
  FileDigest digest;
  // The copy holds [0, front) and [back, size_); the digest has taken [0, front) in order.
  std::uint64_t front = 0;
  std::uint64_t back = size_;
  while (front < back) {
    if (stop_) return SignedOutcome::kCopyFailed;
    std::uint64_t wanted = 0;
    const bool fromEnd = progress_->Wanted(&wanted) && wanted >= front + kNearFront;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, back - front));
    const std::uint64_t at = fromEnd ? back - length : front;
    const SignedOutcome read = ReadSource(at, buffer.get(), length);
    if (read != SignedOutcome::kVerified) return read;
    if (!WriteCopy(at, buffer.get(), length)) return SignedOutcome::kCopyFailed;
    if (fromEnd) {
      back = at;
    } else {
      digest.Add(buffer.get(), length);
      front += length;
    }
    progress_->Held(front, back);
  }
  // What was copied from the end is hashed as the copy holds it: the source may differ by now.
  for (std::uint64_t at = front; at < size_;) {
    if (stop_) return SignedOutcome::kCopyFailed;
    std::size_t got = 0;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - at));
    if (!ReadCopy(at, buffer.get(), length, &got) || got != length) {
      error_ = LastSystemError();
      return SignedOutcome::kCopyFailed;
    }
    digest.Add(buffer.get(), length);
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
