// Reads one zip archive and writes its entries into a target folder.
#ifndef UPDATER_ARCHIVE_UNZIPPER_H_
#define UPDATER_ARCHIVE_UNZIPPER_H_

#include <cstdint>
#include <string>

#include <minizip/unzip.h>

#include "updater/archive/unzip_entry_info.h"

// Owns the archive handle; every operation but OpenArchive and CloseArchive fails without one.
class Unzipper {
 public:
  explicit Unzipper() = default;
  virtual ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;
  Unzipper(Unzipper&& other) noexcept;
  Unzipper& operator=(Unzipper&& other) noexcept;

  bool valid() const { return archiveHandle_ != nullptr; }

  // Closes what was open, then opens the archive at `path`; true when one is open.
  bool OpenArchive(const wchar_t* path);
  void CloseArchive();
  bool GoToFirstEntry();
  bool GoToNextEntry();
  // Describes the current entry; false (and `info` all zero) when it cannot be read.
  bool ReadEntryInfo(UnzipEntryInfo* info);
  // Writes the current entry into `targetFolder`: true when its data was written whole and
  // checked, or, for a folder entry, when its folder exists inside the target.
  bool ExtractEntry(const wchar_t* targetFolder);
  // True when the archive held entries and the walk over them began, whatever each one gave.
  bool ExtractAllTo(const wchar_t* targetFolder);

 private:
  bool ReadEntry(UnzipEntryInfo* info, std::uint64_t* uncompressedSize);
  bool ExtractFolderEntry(const wchar_t* targetFolder, const UnzipEntryInfo& info);
  bool ExtractFileEntry(const wchar_t* targetFolder, const UnzipEntryInfo& info,
                        std::uint64_t uncompressedSize);

  unzFile archiveHandle_ = nullptr;
};

// Extracts the package at `packagePath` into `targetFolder`; see Unzipper::ExtractAllTo.
bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder);

#endif  // UPDATER_ARCHIVE_UNZIPPER_H_
