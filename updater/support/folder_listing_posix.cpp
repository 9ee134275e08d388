#include "updater/support/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "updater/platform.h"

namespace {

// Owns an open directory stream.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) (void)closedir(stream_);  // a read-only stream loses nothing
  }
  // A second owner would close the same stream twice.
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

}  // namespace

bool ForEachFile(const std::wstring& folder,
                 const std::function<void(const std::wstring& name)>& visit) {
  const std::string native = EncodeUtf8(folder.data(), folder.size());
  DirectoryStream stream(opendir(native.c_str()));
  if (stream.get() == nullptr) return false;
  while (const dirent* entry = readdir(stream.get())) {
    // stat would resolve a bare name against the working directory, so the folder goes in front.
    const std::string path = native + "/" + entry->d_name;
    struct stat info;
    // The updater opens what a link points to, so a link to a file counts as a file.
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    visit(DecodeSystemText(entry->d_name, std::strlen(entry->d_name)));
  }
  return true;
}

std::wstring SpelledOnDisk(const std::wstring& path) { return path; }
