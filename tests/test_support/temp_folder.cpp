/*
 * Creates a folder with a random name under the system's temporary directory and removes it with
 * its contents on destruction. The file operations of TempFolder go through Child, which turns the
 * '|' notation into a native path below the folder, and then through FsPath, which hands the wide
 * text to the filesystem library as UTF-8.
 */
#include "test_support/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "core/os/paths.h"
#include "core/support/utf8.h"

namespace updater {

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder))) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring Native(const std::wstring& text) {
  const wchar_t other = kPathSeparator == L'/' ? L'\\' : L'/';
  std::wstring result(text);
  for (wchar_t& c : result) {
    // For example, "a|b#c" becomes "a\b/c" where the separator is a backslash and "a/b\c" where it
    // is a slash.
    if (c == L'|') c = kPathSeparator;
    if (c == L'#') c = other;
  }
  return result;
}

std::filesystem::path FsPath(const std::wstring& path) {
  return std::filesystem::u8path(WideToUtf8(path.c_str()));
}

TempFolder::TempFolder() {
  std::random_device seed;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate = base / ("updater-test-" + std::to_string(seed()));
    std::error_code error;
    // True only when this call made the folder: a name already taken gives false and the loop
    // draws another, so tests running side by side get separate folders.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = Utf8ToWide(candidate.u8string().c_str());
      return;
    }
  }
}

TempFolder::~TempFolder() {
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(FsPath(path_), error);
}

std::wstring TempFolder::Child(const std::wstring& relative) const {
  return path_ + kPathSeparator + Native(relative);
}

void TempFolder::WriteFile(const std::wstring& relative, const std::string& bytes) const {
  std::ofstream out(FsPath(Child(relative)), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempFolder::ReadFile(const std::wstring& relative) const {
  std::ifstream in(FsPath(Child(relative)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::IsFolder(const std::wstring& relative) const {
  return std::filesystem::is_directory(FsPath(Child(relative)));
}

bool TempFolder::Exists(const std::wstring& relative) const {
  std::error_code error;
  return std::filesystem::exists(FsPath(Child(relative)), error);
}

}  // namespace updater
