// A fresh folder for one test, removed with everything in it when the test ends.
#ifndef TESTS_TEST_SUPPORT_TEMP_FOLDER_H_
#define TESTS_TEST_SUPPORT_TEMP_FOLDER_H_

#include <filesystem>
#include <string>
#include <vector>

namespace updater {

// `text` with '|' turned into this platform's separator and '#' into the other one.
std::wstring Native(const std::wstring& text);

// The filesystem path for a wide path, whatever its characters.
std::filesystem::path FsPath(const std::wstring& path);

// The names directly in `folder`, sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  // `relative` (written with '|' separators) below this folder.
  std::wstring Child(const std::wstring& relative) const;
  void WriteFile(const std::wstring& relative, const std::string& bytes) const;
  std::string ReadFile(const std::wstring& relative) const;
  bool IsFolder(const std::wstring& relative) const;
  bool Exists(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_TEMP_FOLDER_H_
