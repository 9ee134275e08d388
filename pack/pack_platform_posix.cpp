#include "pack/pack_platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Owns an open directory stream.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) (void)closedir(stream_);  // a read-only stream loses nothing
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

std::string Native(const std::wstring& path) { return EncodeUtf8(path.data(), path.size()); }

void FillFacts(const struct stat& info, FolderItem* item) {
  item->folder = S_ISDIR(info.st_mode);
  item->size = item->folder ? 0 : static_cast<std::uint64_t>(info.st_size);
  item->time = static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

void WriteAll(const std::string& bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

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

std::int64_t LocalOffsetNow() {
  const time_t now = time(nullptr);
  tm current;
  if (localtime_r(&now, &current) == nullptr) return 0;
  return static_cast<std::int64_t>(current.tm_gmtoff);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void ShowProgress(const std::wstring& text) {
  // Carriage return, the text, then "erase to the end of the line" for a shorter text.
  WriteAll("\r" + EncodeUtf8(text.data(), text.size()) + "\x1b[K");
}
