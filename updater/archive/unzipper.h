// Reads one zip archive and writes its entries into a target folder.
#ifndef UPDATER_ARCHIVE_UNZIPPER_H_
#define UPDATER_ARCHIVE_UNZIPPER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <minizip/unzip.h>

#include "updater/archive/entry_plan.h"
#include "updater/archive/unzip_entry_info.h"

// Receives an entry's data as it is decompressed.
class EntryDataSink {
 public:
  virtual ~EntryDataSink() = default;
  // Called once the data is open, before its first byte; false stops the reading as a failure.
  virtual bool Open() = 0;
  // Takes the next `size` bytes; false stops the reading as a failure.
  virtual bool Write(const char* bytes, std::size_t size) = 0;
};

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
  // True when the archive's end record counts at least one entry; extraction needs one.
  bool HasEntries();
  bool GoToFirstEntry();
  bool GoToNextEntry();
  // Describes the current entry; false (and `info` all zero) when it cannot be read.
  bool ReadEntryInfo(UnzipEntryInfo* info);
  // Decides what extracting the current entry into `targetFolder` does; touches nothing.
  EntryPlan PlanEntry(const wchar_t* targetFolder);
  // Streams the current entry's data to `sink`: true when all of it arrived and matched its
  // size and checksum. False at once, before `sink` sees anything, when it cannot be opened.
  // `size` is the plan's.
  bool ReadEntryData(std::uint64_t size, EntryDataSink* sink);
  // Writes the current entry into `targetFolder`: true when its data was written whole and
  // checked, or, for a folder entry, when its folder exists inside the target.
  bool ExtractEntry(const wchar_t* targetFolder);
  // True when the archive held entries and the walk over them began, whatever each one gave.
  bool ExtractAllTo(const wchar_t* targetFolder);

 private:
  // Fills `info` (all zero on failure). A name too long to keep fails too, with its first bytes
  // decoded into `*refusedName`, which stays empty for a record that cannot be read.
  bool ReadEntry(UnzipEntryInfo* info, std::uint64_t* uncompressedSize, std::wstring* refusedName);
  bool ExtractFileEntry(const EntryPlan& plan);

  unzFile archiveHandle_ = nullptr;
};

// Where a package that replaces the running program moves its file; it stays until a later run
// of the new program deletes it.
std::wstring SetAsidePath(const std::wstring& program);

// Extracts the package at `packagePath` into `targetFolder`; see Unzipper::ExtractAllTo.
bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder);

#endif  // UPDATER_ARCHIVE_UNZIPPER_H_
