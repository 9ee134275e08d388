// The report's file, written so that no link that someone else planted leads the write
// elsewhere: the report may be written with more rights than the user who can write its folder.
#ifndef UPDATER_REPORT_FOLDER_H_
#define UPDATER_REPORT_FOLDER_H_

#include <string>

namespace updater {

// Writes `bytes` as the file at `path` (made full against the working folder) whole or not at
// all: into "<path>.partial" created new in the HeldFolder of its folder, then renamed over
// `path`. A "<path>.partial" already there, a link too, is removed as a name first. False, and
// nothing left behind, when it cannot be written so.
bool WriteReportFile(const std::wstring& path, const std::string& bytes);

// As WriteReportFile, for a run with rights that its caller lacks, who wrote `path`: written only
// inside `updaterFolder` (which only its owner, or administrators, may change), never as a file
// of the updater's own or of the installed release, over nothing but an earlier report (a
// regular file that starts as every report does), and through a "<path>.partial" that this call
// creates new: nothing that it did not create is removed.
bool WriteConfinedReportFile(const std::wstring& path, const std::string& bytes,
                             const std::wstring& updaterFolder);

}  // namespace updater

#endif  // UPDATER_REPORT_FOLDER_H_
