/*
 * Compares an installed folder with its release record and turns the outcome into text, JSON or an
 * exit code. VerifyInstallation feeds the record to a parser, whose callback runs Compare for each
 * listed file and keeps only those with a finding; an intact file shows up in the count alone. The
 * printers work from the finished report and touch no files, and the JSON carries the same
 * ExitCodeOf verdict that the process returns.
 */
#include "check/installed_check.h"

#include "core/os/paths.h"
#include "core/os/system_error.h"
#include "core/path/path_text.h"
#include "core/release/file_sha256.h"
#include "core/release/release_record.h"
#include "core/report/json_text.h"
#include "core/report/release_json.h"
#include "core/support/folder_listing.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

// kMissing leaves the switch for the last return, so a value without a case of its own would also
// read as missing. The words go into the JSON as well as the text, so changing one changes the
// document that other programs read.
const wchar_t* FindingName(InstalledFinding finding) {
  switch (finding) {
    case InstalledFinding::kMissing:
      break;
    case InstalledFinding::kDiffers:
      return L"differs";
    case InstalledFinding::kUnreadable:
      return L"unreadable";
  }
  return L"missing";
}

// The file's finding, or false when it is intact.
bool Compare(const std::wstring& folder, const ReleaseFileLine& line, InstalledFile* file) {
  // Name and expected size are filled in before the first return, so each finding can be printed
  // whatever its kind.
  file->name = Utf8ToWide(line.name.c_str());
  file->expectedSize = line.size;
  const std::wstring path = JoinPath(folder, file->name);
  // kOther is something that exists and is not a folder. A folder under a listed name therefore
  // counts as missing, and so does a name that JoinPath turns into an empty path.
  if (path.empty() || QueryPathKind(path.c_str()) != PathKind::kOther) {
    file->finding = InstalledFinding::kMissing;
    return true;
  }
  FolderItem facts;
  SystemError error;
  if (!ReadFileFacts(path, &facts, &error)) {
    file->finding = InstalledFinding::kUnreadable;
    return true;
  }
  // A missing file, or one whose facts cannot be read, returns earlier and keeps size 0.
  file->size = facts.size;
  // The size tells most changes without reading the file.
  if (facts.size != line.size) {
    file->finding = InstalledFinding::kDiffers;
    return true;
  }
  const std::wstring digest = Sha256OfFile(path);
  // An empty digest stands for a failed read and has to be caught before the comparison, where it
  // would pass for changed content.
  if (digest.empty()) {
    file->finding = InstalledFinding::kUnreadable;
    return true;
  }
  // Set ahead of the comparison: for an intact file the result is false and the caller drops
  // `file`, finding included. The digests are compared as text, so both sides must write their hex
  // digits in the same case.
  file->finding = InstalledFinding::kDiffers;
  return digest != Utf8ToWide(line.sha256.c_str());
}

}  // namespace

InstallationReport VerifyInstallation(const std::wstring& folder) {
  InstallationReport report;
  report.folder = WithoutTrailingSeparator(FullPath(folder.c_str()));
  report.folderExists =
      !report.folder.empty() && QueryPathKind(report.folder.c_str()) == PathKind::kFolder;
  if (!report.folderExists) return report;
  const std::wstring path = JoinPath(report.folder, kReleaseFileName);
  // Anything of that name, even a folder, counts as a record that is present; whether it is
  // readable is decided by ReadReleaseFile.
  if (path.empty() || QueryPathKind(path.c_str()) == PathKind::kNothing) return report;
  report.release.present = true;
  // The callback holds a reference to `report`, so the parser must not outlive it. It returns true
  // after a finding as well, so one damaged file does not hide those listed after it.
  ReleaseRecordParser parser([&report](const ReleaseFileLine& line) {
    InstalledFile file;
    if (Compare(report.folder, line, &file)) report.findings.push_back(std::move(file));
    return true;
  });
  // Files are compared while the record is still being read, so findings can already be there when
  // a later line makes it unreadable. The text then leaves them out, while the JSON lists them
  // beside exit code 2.
  report.release.readable = ReadReleaseFile(path, &parser);
  report.listed = parser.files();
  if (report.release.readable) report.release.header = parser.header();
  return report;
}

int ExitCodeOf(const InstallationReport& report) {
  // Comes before the look at the findings: a folder without a record has none either and would
  // otherwise pass as intact.
  if (!report.folderExists || !report.release.present || !report.release.readable) return 2;
  return report.findings.empty() ? 0 : 1;
}

std::vector<std::wstring> InstallationAsText(const InstallationReport& report) {
  std::vector<std::wstring> lines;
  lines.push_back(L"Installation: " + report.folder);
  if (!report.folderExists) {
    lines.push_back(L"Not a folder.");
    return lines;
  }
  if (!report.release.present) {
    lines.push_back(L"No release record (updater.release): nothing to compare.");
    return lines;
  }
  if (!report.release.readable) {
    lines.push_back(L"The release record (updater.release) cannot be read: damaged or malformed.");
    return lines;
  }
  lines.push_back(L"Release: " + Utf8ToWide(report.release.header.release.c_str()));
  for (const InstalledFile& file : report.findings) {
    std::wstring line = std::wstring(FindingName(file.finding)) + L": " + file.name;
    if (file.finding == InstalledFinding::kDiffers) {
      // With 98 bytes on disk and 100 in the record the line ends in "(98 bytes, the release's has
      // 100)". Equal sizes here mean that the digests differed.
      line += file.size == file.expectedSize
                  ? std::wstring(L" (other bytes of the same size)")
                  : L" (" + std::to_wstring(file.size) + L" bytes, the release's has " +
                        std::to_wstring(file.expectedSize) + L")";
    }
    lines.push_back(line);
  }
  // Unreadable files are counted too: 5 listed files with one missing and one unreadable give "2
  // of 5".
  lines.push_back(report.findings.empty() ? L"Intact: all " + std::to_wstring(report.listed) +
                                                L" files of the release are as released."
                                          : std::to_wstring(report.findings.size()) + L" of " +
                                                std::to_wstring(report.listed) +
                                                L" files of the release are missing or differ.");
  return lines;
}

std::wstring InstallationAsJson(const InstallationReport& report, const wchar_t* platform) {
  std::wstring out = L"{\"platform\":" + JsonString(platform);
  out += L",\"installed\":" + JsonString(report.folder);
  out += L",\"folder_exists\":" + JsonBool(report.folderExists);
  out += L",\"release\":" + ReleaseStateAsJson(report.release);
  out += L",\"exit_code\":" + JsonNumber(static_cast<std::uint64_t>(ExitCodeOf(report)));
  out += L",\"listed_files\":" + JsonNumber(report.listed);
  out += L",\"files\":[";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const InstalledFile& file = report.findings[i];
    if (i > 0) out += L",";
    // "bytes" is null only for a missing file; one whose facts could not be read shows 0.
    out += L"{\"name\":" + JsonString(file.name) + L",\"finding\":" +
           JsonString(FindingName(file.finding)) + L",\"expected_bytes\":" +
           JsonNumber(file.expectedSize) + L",\"bytes\":" +
           (file.finding == InstalledFinding::kMissing ? std::wstring(L"null")
                                                       : JsonNumber(file.size)) +
           L"}";
  }
  return out + L"]}";
}

}  // namespace updater
