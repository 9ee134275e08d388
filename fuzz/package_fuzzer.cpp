// libFuzzer target: any bytes as an update package. Each input is written as a package file
// beside a sentinel folder, extracted into a fresh target folder, and checked against the
// extraction rules; a broken rule traps, so that libFuzzer keeps the input as a crash.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <minizip/unzip.h>

#include "core/extraction/extract_package.h"
#include "core/support/utf8.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// What a snapshot records of one thing on disk.
struct Item {
  fs::file_type type;
  std::string bytes;
  std::int64_t modifiedNs;
  unsigned mode;
  bool operator==(const Item& other) const {
    return type == other.type && bytes == other.bytes && modifiedNs == other.modifiedNs &&
           mode == other.mode;
  }
};

using Snapshot = std::map<std::string, Item>;

void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "package_fuzzer: broken rule: %s\n", rule);
  __builtin_trap();
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "the harness can write its own files");
}

// Everything below `root` except the subtree `skip`, never following links.
Snapshot Take(const fs::path& root, const fs::path& skip) {
  Snapshot snapshot;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat info;
    Require(lstat(it->path().c_str(), &info) == 0, "a listed path can be examined");
    Item item{it->symlink_status().type(), std::string(), 0, static_cast<unsigned>(info.st_mode)};
    // A folder's own time moves when the target is made inside it; its listing is recorded
    // through the paths below it instead.
    if (item.type != fs::file_type::directory) {
      item.modifiedNs =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    if (item.type == fs::file_type::regular) item.bytes = ReadAll(it->path());
    snapshot[it->path().lexically_relative(root).string()] = item;
  }
  Require(!error, "the sentinel folder can be listed");
  return snapshot;
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

// The name as extraction sees it: read up to its first zero byte, decoded with U+FFFD for
// ill-formed bytes, with both separators turned into "/".
std::string DecodedName(const std::vector<char>& raw) {
  std::string name = WideToUtf8(Utf8ToWide(raw.data()).c_str());
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// A file entry's target: its last component, a leading drive prefix dropped.
std::string LastComponent(std::string name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.erase(0, 2);
  }
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Every folder below `target` that a folder entry may make: the entry's path resolved by text
// against the target and each of its ancestors inside the target.
void AddFolders(const fs::path& target, const std::string& name, std::set<std::string>* folders) {
  std::vector<std::string> parts;
  const std::string root = target.string();
  std::string joined = root + "/" + name;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& part : parts) {
    path += "/" + part;
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
      folders->insert(fs::path(path).lexically_relative(target).string());
    }
  }
}

// What the central directory allows: the result ExtractPackage must give, the file names that
// may appear in the target and the folders that may appear below it.
struct Allowed {
  bool opened = false;
  bool result = false;
  std::set<std::string> files;
  std::set<std::string> folders;
};

Allowed ReadAllowed(const fs::path& package, const fs::path& target) {
  Allowed allowed;
  unzFile archive = unzOpen64(package.c_str());
  if (archive == nullptr) return allowed;
  allowed.opened = true;
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) == UNZ_OK && global.number_entry > 0 &&
      unzGoToFirstFile(archive) == UNZ_OK) {
    allowed.result = true;
    std::vector<char> name(65536 + 1);
    do {
      unz_file_info64 info;
      std::fill(name.begin(), name.end(), '\0');
      if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size() - 1, nullptr, 0, nullptr,
                                  0) != UNZ_OK) {
        continue;
      }
      const std::string decoded = DecodedName(name);
      if ((info.external_fa & 0x10) != 0) {
        AddFolders(target, decoded, &allowed.folders);
      } else {
        allowed.files.insert(LastComponent(decoded));
      }
    } while (unzGoToNextFile(archive) == UNZ_OK);
  }
  (void)unzClose(archive);  // read-only: nothing to lose
  return allowed;
}

void CheckTarget(const fs::path& target, const Allowed& allowed, bool result) {
  std::error_code error;
  if (!allowed.opened) {
    Require(!fs::exists(fs::symlink_status(target)), "an unreadable package makes no folder");
    return;
  }
  if (!result) {
    Require(!fs::exists(fs::symlink_status(target)) || fs::is_empty(target),
            "a package that could not be walked writes nothing");
    return;
  }
  for (auto it = fs::recursive_directory_iterator(target, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_type type = it->symlink_status().type();
    const std::string relative = it->path().lexically_relative(target).string();
    if (type == fs::file_type::directory) {
      Require(allowed.folders.count(relative) == 1, "folders come only from folder entries");
    } else {
      Require(type == fs::file_type::regular, "extraction makes only files and folders");
      Require(it.depth() == 0, "files land directly in the target folder");
      Require(allowed.files.count(relative) == 1, "a file is named for a file entry");
    }
  }
  Require(!error, "the target folder can be listed");
}

fs::path g_base;

void RemoveBase() {
  std::error_code error;
  fs::remove_all(g_base, error);
}

int Initialize() {
  std::string pattern = (fs::temp_directory_path() / "package-fuzz-XXXXXX").string();
  Require(mkdtemp(pattern.data()) != nullptr, "a work folder can be made");
  g_base = pattern;
  std::atexit(RemoveBase);
  return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  // The target sits a few levels down so that climbing out of it lands in watched folders.
  const fs::path run = g_base / "run";
  const fs::path target = run / "a" / "b" / "target";
  const fs::path package = run / "a" / "update.zip";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::error_code error;
  fs::remove_all(run, error);
  fs::create_directories(run / "a" / "b", error);
  fs::create_directories(run / "outside", error);
  WriteAll(run / "outside" / "sentinel.txt", "keep");
  WriteAll(run / "a" / "b" / "sibling.txt", "keep");
  WriteAll(package, bytes);

  const Snapshot before = Take(g_base, target);
  const std::size_t descriptors = OpenDescriptorCount();
  const bool result =
      ExtractPackage(Utf8ToWide(package.c_str()).c_str(), Utf8ToWide(target.c_str()).c_str());
  Require(OpenDescriptorCount() == descriptors, "every file and archive handle is closed");
  Require(Take(g_base, target) == before, "nothing outside the target folder changes");
  Require(ReadAll(package) == bytes, "the package itself is left as it was");

  const Allowed allowed = ReadAllowed(package, target);
  Require(result == allowed.result, "the result says whether the walk over entries began");
  CheckTarget(target, allowed, result);

  fs::remove_all(run, error);
  Require(!error, "the run folder can be removed");
  return 0;
}

}  // namespace

}  // namespace updater

extern "C" int LLVMFuzzerInitialize(int*, char***) { return updater::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return updater::TestOneInput(data, size);
}
