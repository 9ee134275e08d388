/*
 * Lists folders through opendir and readdir and takes size, time and mode from stat, which follows
 * links. Names and paths are wide text outside and bytes at the system calls, so they are
 * converted on the way in and out. The directory stream closes itself on every return, and both
 * functions that report facts fill them through one helper, so their answers agree.
 */
#include "core/support/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/os/system_error.h"
#include "core/os/text.h"

namespace updater {

namespace {

// Owns an open directory stream.
class DirectoryStream {
 public:
  // Takes over the stream; null is accepted, so a failed opendir can be passed straight in and
  // tested through get().
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) (void)closedir(stream_);  // a read-only stream loses nothing
  }
  // A copy would close the same stream a second time.
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

std::string Native(const std::wstring& path) { return EncodeUtf8(path.data(), path.size()); }

// A folder gets size 0, whatever stat reports for it. The nanoseconds are never negative, so
// tv_sec alone is already the time rounded down, also before 1970.
void FillFacts(const struct stat& info, FolderItem* item) {
  item->folder = S_ISDIR(info.st_mode);
  item->size = item->folder ? 0 : static_cast<std::uint64_t>(info.st_size);
  item->time = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  item->hasMode = true;
  // Drops the file type bits: 0100644 for a regular file becomes 0644.
  item->mode = static_cast<std::uint32_t>(info.st_mode & 07777);
}

}  // namespace

bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  const std::string native = EncodeUtf8(folder.data(), folder.size());
  DirectoryStream stream(opendir(native.c_str()));
  if (stream.get() == nullptr) return false;
  // "." and ".." need no test of their own, as the folder check drops them. An entry that stat
  // cannot reach, such as a link to nothing, is passed over.
  while (const dirent* entry = readdir(stream.get())) {
    const std::string path = native + "/" + entry->d_name;
    struct stat info;
    // The updater opens what a link points to, so a link to a file counts as a file.
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    visit(DecodeSystemText(entry->d_name, std::strlen(entry->d_name)));
  }
  return true;
}

bool ForEachName(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  DirectoryStream stream(opendir(Native(folder).c_str()));
  if (stream.get() == nullptr) return false;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // must be zero before each call.
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
      visit(DecodeSystemText(name, std::strlen(name)));
    }
    // Cleared again because `visit` or the conversion may have set it, which would make a complete
    // listing look cut short.
    errno = 0;
  }
  return errno == 0;  // a listing cut short is no listing
}

std::wstring SpelledOnDisk(const std::wstring& path) { return path; }

bool ListFolder(const std::wstring& folder, std::vector<FolderItem>* items, SystemError* error) {
  const std::string native = Native(folder);
  DirectoryStream stream(opendir(native.c_str()));
  if (stream.get() == nullptr) {
    *error = LastSystemError();
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    // Unlike ForEachFile, one entry that cannot be read fails the whole listing; the items added
    // before it stay in `items`.
    if (stat((native + "/" + entry->d_name).c_str(), &info) != 0) {
      *error = LastSystemError();
      return false;
    }
    FolderItem item;
    item.name = DecodeSystemText(entry->d_name, std::strlen(entry->d_name));
    FillFacts(info, &item);
    items->push_back(std::move(item));
    errno = 0;
  }
  if (errno != 0) {
    *error = LastSystemError();
    return false;
  }
  return true;
}

bool ReadFileFacts(const std::wstring& path, FolderItem* facts, SystemError* error) {
  struct stat info;
  if (stat(Native(path).c_str(), &info) != 0) {
    *error = LastSystemError();
    return false;
  }
  FillFacts(info, facts);
  return true;
}

}  // namespace updater
