// The folder the report is written into, reached and used so that no link that someone else
// planted leads a write elsewhere: the report may be written with more rights than the user
// who can write that folder. One implementation per platform: report_folder_posix.cpp and
// report_folder_win32.cpp mirror the class; WriteReportFile is written once.
#ifndef UPDATER_REPORT_REPORT_FOLDER_H_
#define UPDATER_REPORT_REPORT_FOLDER_H_

#include <string>
#include <vector>

#include "updater/platform.h"

class ReportFolder {
 public:
  // Opens the folder at the full path `folder` (a trailing separator allowed). Invalid when it
  // is missing, is no folder, or is reached through a link that may be moved meanwhile: on
  // Linux a symbolic link owned by anyone but root or the running user, anywhere on the way
  // (links of those two are followed, their targets checked the same way); on Windows any
  // reparse point (symbolic link, junction) on the way below the drive or share.
  explicit ReportFolder(const std::wstring& folder);

  bool valid() const { return valid_; }

  // A new file `name` in the folder, open for writing; invalid when anything, a link included,
  // has that name already. Never follows a link.
  NativeHandle CreateNew(const std::wstring& name) const;

  // Removes the name `name` from the folder: a link goes, what it points at stays.
  bool Remove(const std::wstring& name) const;

  // Renames `from` over `to` within the folder: what has the name `to`, a link included, is
  // replaced as a name, never followed.
  bool Replace(const std::wstring& from, const std::wstring& to) const;

 private:
  bool valid_ = false;
  std::wstring path_;  // Windows: the folder's full path, ending with a separator
  // Linux: the folder's descriptor, through which every name is reached. Windows: every folder
  // from the root down, held open so that none of them can be renamed or removed meanwhile.
  std::vector<NativeHandle> held_;
};

// Writes `bytes` as the file at `path` (made full against the working folder) whole or not at
// all: into "<path>.partial" created new in the ReportFolder of its folder, then renamed over
// `path`. A "<path>.partial" already there, a link too, is removed as a name first. False, and
// nothing left behind, when it cannot be written so.
bool WriteReportFile(const std::wstring& path, const std::string& bytes);

#endif  // UPDATER_REPORT_REPORT_FOLDER_H_
