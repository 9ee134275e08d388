#include "core/archive/archive_file.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/os/files.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

constexpr std::size_t kWindowSize = 16 * 1024;

// The archives whose bytes arrive while they are read, by the handle that names them.
struct ArrivingList {
  std::mutex mutex;
  std::vector<std::pair<const NativeHandle*, ArrivingBytes*>> archives;
};

ArrivingList& Arriving() {
  static ArrivingList list;
  return list;
}

ArrivingBytes* ArrivingThrough(const NativeHandle* handle) {
  ArrivingList& list = Arriving();
  const std::lock_guard<std::mutex> lock(list.mutex);
  for (const auto& archive : list.archives) {
    if (archive.first == handle) return archive.second;
  }
  return nullptr;
}

// One span of the file held in memory.
struct Window {
  bool Holds(std::int64_t at) const {
    return at >= start && at < start + static_cast<std::int64_t>(length);
  }

  std::int64_t start = 0;
  std::size_t length = 0;
  char bytes[kWindowSize];
};

// minizip reads headers a few bytes at a time and moves between the central directory and the
// entries' local headers, seeking before every read. Two windows keep both places in memory, so
// a header field costs a copy rather than a system call, and the file position is kept here, so
// that a seek costs nothing until a read needs the file.
struct ArchiveStream {
  ArchiveStream(NativeHandle opened, ArchiveFileLink* link)
      : owned(std::move(opened)), file(owned), link(link) {}
  // Borrowed: where it stands is not known, so the first read seeks.
  explicit ArchiveStream(ArchiveFileLink* link)
      : file(*link->opened),
        link(link),
        arriving(ArrivingThrough(link->opened)),
        filePosition(-1) {}
  ~ArchiveStream() {
    if (link != nullptr) link->stream = nullptr;
  }

  // The window holding the byte at the stream's position, or null.
  Window* Holding() {
    if (current->Holds(position)) return current;
    if (other()->Holds(position)) return other();
    return nullptr;
  }

  // The window used less recently.
  Window* other() { return current == &windows[0] ? &windows[1] : &windows[0]; }

  // Reads at the stream's position straight from the file; 0 at its end or on failure.
  std::size_t ReadFile(char* into, std::size_t size) {
    if (arriving != nullptr) {
      std::size_t got = 0;
      if (!arriving->ReadAt(static_cast<std::uint64_t>(position), into, size, &got)) {
        failed = true;
        return 0;
      }
      return got;
    }
    if (filePosition != position) {
      std::int64_t moved = 0;
      if (!SeekFile(file, position, SeekOrigin::kBegin, &moved)) {
        failed = true;
        return 0;
      }
      filePosition = moved;
    }
    std::size_t got = 0;
    if (!ReadFromFile(file, into, size, &got)) {
      failed = true;
      return 0;
    }
    filePosition += static_cast<std::int64_t>(got);
    return got;
  }

  NativeHandle owned;
  const NativeHandle& file;
  ArchiveFileLink* link;
  // Where the bytes come from instead of `file`, when they arrive while they are read.
  ArrivingBytes* arriving = nullptr;
  bool failed = false;
  std::int64_t position = 0;
  // Where the descriptor stands; differs from `position` after a seek not yet carried out.
  std::int64_t filePosition = 0;
  Window windows[2];
  Window* current = &windows[0];
};

voidpf ZCALLBACK OpenArchiveFile(voidpf opened, const void* path, int mode) {
  if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
    return nullptr;
  }
  ArchiveFileLink* link = static_cast<ArchiveFileLink*>(opened);
  ArchiveStream* stream = nullptr;
  if (link != nullptr && link->opened != nullptr) {
    stream = new (std::nothrow) ArchiveStream(link);
  } else {
    NativeHandle file =
        OpenFileForReading(SystemTextToWide(static_cast<const char*>(path)).c_str());
    if (!file.valid()) return nullptr;
    stream = new (std::nothrow) ArchiveStream(std::move(file), link);
  }
  if (stream != nullptr && link != nullptr) link->stream = stream;
  return stream;
}

uLong ZCALLBACK ReadArchiveFile(voidpf, voidpf stream, void* buffer, uLong size) {
  ArchiveStream* archive = static_cast<ArchiveStream*>(stream);
  char* next = static_cast<char*>(buffer);
  std::size_t left = size;
  // minizip takes a short count for the end of the file, so fill the request where we can.
  while (left > 0) {
    Window* window = archive->Holding();
    if (window == nullptr && left >= kWindowSize) {
      const std::size_t got = archive->ReadFile(next, left);
      if (got == 0) break;
      archive->position += static_cast<std::int64_t>(got);
      next += got;
      left -= got;
      continue;
    }
    if (window == nullptr) {
      window = archive->other();
      window->start = archive->position;
      window->length = archive->ReadFile(window->bytes, kWindowSize);
      if (window->length == 0) break;
    }
    archive->current = window;
    const std::size_t offset = static_cast<std::size_t>(archive->position - window->start);
    const std::size_t count = window->length - offset < left ? window->length - offset : left;
    std::memcpy(next, window->bytes + offset, count);
    archive->position += static_cast<std::int64_t>(count);
    next += count;
    left -= count;
  }
  return static_cast<uLong>(size - left);
}

uLong ZCALLBACK WriteArchiveFile(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellArchiveFile(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(static_cast<ArchiveStream*>(stream)->position);
}

long ZCALLBACK SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveStream* archive = static_cast<ArchiveStream*>(stream);
  // Offsets from the current position or the end arrive as unsigned two's complement.
  const std::int64_t distance = static_cast<std::int64_t>(offset);
  std::int64_t target = distance;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) target = archive->position + distance;
  if (origin == ZLIB_FILEFUNC_SEEK_END && archive->arriving != nullptr) {
    target = static_cast<std::int64_t>(archive->arriving->Size()) + distance;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    // Only the file knows where it ends.
    std::int64_t moved = 0;
    if (!SeekFile(archive->file, distance, SeekOrigin::kEnd, &moved)) return -1;
    archive->filePosition = moved;
    target = moved;
  }
  if (target < 0) return -1;
  archive->position = target;
  return 0;
}

int ZCALLBACK CloseArchiveFile(voidpf, voidpf stream) {
  delete static_cast<ArchiveStream*>(stream);
  return 0;
}

int ZCALLBACK ArchiveFileError(voidpf, voidpf stream) {
  return static_cast<ArchiveStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

ArrivingArchive::ArrivingArchive(const NativeHandle* handle, ArrivingBytes* bytes)
    : handle_(bytes != nullptr ? handle : nullptr) {
  if (handle_ == nullptr) return;
  ArrivingList& list = Arriving();
  const std::lock_guard<std::mutex> lock(list.mutex);
  list.archives.emplace_back(handle, bytes);
}

ArrivingArchive::~ArrivingArchive() {
  if (handle_ == nullptr) return;
  ArrivingList& list = Arriving();
  const std::lock_guard<std::mutex> lock(list.mutex);
  for (auto it = list.archives.begin(); it != list.archives.end(); ++it) {
    if (it->first == handle_) {
      list.archives.erase(it);
      return;
    }
  }
}

void FillArchiveFileFunctions(zlib_filefunc64_def* functions, ArchiveFileLink* link) {
  functions->zopen64_file = OpenArchiveFile;
  functions->zread_file = ReadArchiveFile;
  functions->zwrite_file = WriteArchiveFile;
  functions->ztell64_file = TellArchiveFile;
  functions->zseek64_file = SeekArchiveFile;
  functions->zclose_file = CloseArchiveFile;
  functions->zerror_file = ArchiveFileError;
  // minizip hands its opaque value to every call; only the opening one reads it.
  functions->opaque = link;
}

bool ReadArchiveBytes(const ArchiveFileLink& link, std::uint64_t offset, char* into,
                      std::size_t size, std::size_t* got) {
  *got = 0;
  ArchiveStream* archive = static_cast<ArchiveStream*>(link.stream);
  if (archive == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  archive->position = static_cast<std::int64_t>(offset);
  // Small entries usually lie in the window that their local header was just read into.
  for (Window* window : {archive->current, archive->other()}) {
    if (window->Holds(archive->position) &&
        archive->position + static_cast<std::int64_t>(size) <=
            window->start + static_cast<std::int64_t>(window->length)) {
      std::memcpy(into, window->bytes + (archive->position - window->start), size);
      archive->position += static_cast<std::int64_t>(size);
      *got = size;
      return true;
    }
  }
  // Anything else goes straight from the file into the caller's buffer, without a copy.
  const bool failedBefore = archive->failed;
  archive->failed = false;
  while (*got < size) {
    const std::size_t read = archive->ReadFile(into + *got, size - *got);
    if (read == 0) break;
    archive->position += static_cast<std::int64_t>(read);
    *got += read;
  }
  const bool read = !archive->failed;
  archive->failed = archive->failed || failedBefore;
  return read;
}

}  // namespace updater
