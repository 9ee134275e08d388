/*
 * Streams a zip package entry by entry into one file, with minizip doing the format and a table of
 * callbacks doing the file access. Create opens the package and must succeed first. Each Add
 * method then opens an entry through OpenEntry, writes its data if it has any, and closes it
 * before the next begins, and Close ends the package with the central directory. Callbacks record
 * a failed system call in fileFailure_, and LibraryFailed turns that record or minizip's own code
 * into error_. After a false return the package is incomplete, and error() holds the reason.
 */
#include "pack/zip_writer.h"

#include <minizip/zip.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/os/text.h"
#include "core/support/utf8.h"

namespace updater {

namespace {

constexpr std::size_t kReadSize = 1 << 20;
// "Made by" zip 2.0 (20) on MS-DOS (host 0: the external attributes are DOS attributes alone)
// or on Unix (host 3: a Unix mode in their high half, DOS attributes in the low byte). No owner
// is ever recorded.
constexpr uLong kZipVersion = 20;
constexpr std::uint32_t kMadeByDos = kZipVersion;
// The host sits in the high byte, the version in the low one: host 3 gives 3 * 256 + 20 = 788.
constexpr std::uint32_t kMadeByUnixZip = (kMadeByUnix << 8) | kZipVersion;
constexpr std::uint32_t kRegularFileType = 0100000;
constexpr std::uint32_t kFolderType = 0040000;
constexpr std::uint32_t kFolderMode = 0755;
// Bit 11 of an entry's general purpose flags declares its name UTF-8; without it, readers may take
// the name for a legacy code page.
constexpr uLong kUtf8NamesFlag = 0x800;
constexpr std::uint32_t kFolderAttribute = 0x10;
// 0xFFFFFFFF in a 32-bit size field means "see the zip64 extra field", so a size of exactly that
// value already needs zip64, while 0xFFFFFFFE still fits.
constexpr std::uint64_t kZip64From = 0xFFFFFFFFull;

// The package file, written through the platform's own calls so that any path opens (wide on
// Windows) and offsets are 64-bit.
struct PackageStream {
  explicit PackageStream(NativeHandle opened) : file(std::move(opened)) {}
  NativeHandle file;
  // Follows the file's real offset through each successful write and seek, so that TellPackage
  // needs no system call.
  std::int64_t position = 0;
  bool failed = false;
};

// Keeps the system's account of a failed call where the writer finds it (the `opaque` pointer).
template <typename Failure>
void NoteFailure(voidpf opaque) {
  Failure* failure = static_cast<Failure*>(opaque);
  failure->failed = true;
  failure->error = LastSystemError();
}

// The callbacks are templates because FileFailure is private to ZipWriter: Create, a member, can
// name it as the argument, while free functions here can't. They match minizip's C signatures, so
// failure travels back as a return value; hence also the non-throwing new below.
template <typename Failure>
voidpf ZCALLBACK OpenPackage(voidpf opaque, const void* path, int mode) {
  if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
  NativeHandle file =
      CreateFileForWriting(SystemTextToWide(static_cast<const char*>(path)).c_str());
  if (!file.valid()) {
    NoteFailure<Failure>(opaque);
    return nullptr;
  }
  return new (std::nothrow) PackageStream(std::move(file));
}

// Only fills the table's slot: a package opened with APPEND_STATUS_CREATE is never read back.
uLong ZCALLBACK ReadPackage(voidpf, voidpf, void*, uLong) { return 0; }

template <typename Failure>
uLong ZCALLBACK WritePackage(voidpf opaque, voidpf stream, const void* bytes, uLong size) {
  PackageStream* package = static_cast<PackageStream*>(stream);
  if (!WriteToFile(package->file, bytes, size)) {
    NoteFailure<Failure>(opaque);
    package->failed = true;
    // Fewer bytes than asked for is how minizip learns that a write failed.
    return 0;
  }
  package->position += static_cast<std::int64_t>(size);
  return size;
}

ZPOS64_T ZCALLBACK TellPackage(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(static_cast<PackageStream*>(stream)->position);
}

// Needed although entries are written in sequence: when an entry closes, minizip goes back to its
// local header to fill in the CRC and sizes, then returns to the end.
template <typename Failure>
long ZCALLBACK SeekPackage(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  PackageStream* package = static_cast<PackageStream*>(stream);
  const SeekOrigin from = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SeekOrigin::kCurrent
                          : origin == ZLIB_FILEFUNC_SEEK_END ? SeekOrigin::kEnd
                                                             : SeekOrigin::kBegin;
  std::int64_t moved = 0;
  if (!SeekFile(package->file, static_cast<std::int64_t>(offset), from, &moved)) {
    NoteFailure<Failure>(opaque);
    package->failed = true;
    return -1;
  }
  package->position = moved;
  return 0;
}

int ZCALLBACK ClosePackage(voidpf, voidpf stream) {
  delete static_cast<PackageStream*>(stream);
  return 0;
}

// Nothing clears the flag, so a stream that failed once reports an error from then on.
int ZCALLBACK PackageError(voidpf, voidpf stream) {
  return static_cast<PackageStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

ZipWriter::~ZipWriter() {
  // An unfinished package is of no use; its file is the caller's to remove.
  if (zip_ != nullptr) (void)zipClose(static_cast<zipFile>(zip_), nullptr);
}

bool ZipWriter::Create(const std::wstring& path) {
  zlib_filefunc64_def functions;
  functions.zopen64_file = OpenPackage<FileFailure>;
  functions.zread_file = ReadPackage;
  functions.zwrite_file = WritePackage<FileFailure>;
  functions.ztell64_file = TellPackage;
  functions.zseek64_file = SeekPackage<FileFailure>;
  functions.zclose_file = ClosePackage;
  functions.zerror_file = PackageError;
  // minizip keeps this pointer until the package is closed, so the writer must stay at one
  // address; its deleted copy operations see to that. The table itself is copied and may be local.
  functions.opaque = &fileFailure_;
  // Encoded without loss (a Linux path need not be UTF-8), as OpenPackage decodes it.
  const std::string native = EncodeUtf8(path.data(), path.size());
  zip_ = zipOpen2_64(native.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  return zip_ != nullptr || LibraryFailed(L"create the package", ZIP_ERRNO);
}

// Returns false whatever happens, so that callers can end with `ok || LibraryFailed(...)`. A
// recorded file failure wins over minizip's code, which would only say that input or output
// failed. Otherwise the negative code is stored as positive: ZIP_ERRNO, -1, becomes 1.
bool ZipWriter::LibraryFailed(const wchar_t* what, int code) {
  if (fileFailure_.failed) {
    error_ = fileFailure_.error;
  } else {
    error_.code = static_cast<std::uint32_t>(-code);
    error_.message = std::wstring(L"the zip library failed to ") + what;
  }
  return false;
}

bool ZipWriter::AddPatch(const std::wstring& name, const DeflatedPatch& patch, DosDateTime dosDate,
                         UnixMode mode) {
  const std::uint32_t madeBy = mode.present ? kMadeByUnixZip : kMadeByDos;
  // The Unix mode takes the high 16 bits: 0100000 | 0644 is 0x81A4, giving 0x81A40000. The
  // constants are unsigned because the file type reaches the top bit.
  const std::uint32_t attributes = mode.present ? (kRegularFileType | mode.bits) << 16 : 0;
  // Level 9 only for the header's flag bits ("maximum compression"), which the data has.
  if (!OpenEntry(WideToUtf8(name.c_str()), dosDate, madeBy, attributes, Z_DEFLATED,
                 patch.size >= kZip64From, 9, true)) {
    return false;
  }
  // minizip takes at most 4 GiB less one in a call.
  constexpr std::size_t kPiece = 1 << 20;
  const std::string& bytes = patch.data;
  // A patch of 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB; an empty one writes nothing.
  for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
    const unsigned take = static_cast<unsigned>(std::min(kPiece, bytes.size() - done));
    const int written = zipWriteInFileInZip(static_cast<zipFile>(zip_), bytes.data() + done, take);
    if (written != ZIP_OK) return LibraryFailed(L"write an entry", written);
  }
  // For raw data minizip sees only the deflated bytes, so the inflated size and its CRC-32 must be
  // handed over here.
  const int closed = zipCloseFileInZipRaw64(static_cast<zipFile>(zip_), patch.size, patch.crc32);
  return closed == ZIP_OK || LibraryFailed(L"end an entry", closed);
}

bool ZipWriter::OpenEntry(const std::string& name, DosDateTime dosDate, std::uint32_t madeBy,
                          std::uint32_t attributes, int method, bool zip64, int level, bool raw) {
  zip_fileinfo info = {};
  info.dosDate = dosDate;
  info.external_fa = attributes;
  // Zip64 has to be chosen now, since minizip reserves room for the extra field in the local
  // header before any data is written. Negative window bits give deflate without zlib's header, as
  // zip entries hold it. Null extra fields and comment keep anything about the machine out.
  const int opened = zipOpenNewFileInZip4_64(
      static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
      method == 0 ? 0 : level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
      0, madeBy, kUtf8NamesFlag, zip64 ? 1 : 0);
  return opened == ZIP_OK || LibraryFailed(L"start an entry", opened);
}

bool ZipWriter::AddFolder(const std::wstring& name, DosDateTime dosDate) {
  const std::uint32_t madeBy = kFilesHaveUnixModes ? kMadeByUnixZip : kMadeByDos;
  const std::uint32_t unixMode = kFilesHaveUnixModes ? (kFolderType | kFolderMode) << 16 : 0;
  // The trailing slash marks a folder to readers. With Unix modes the attributes are 0x41ED0010:
  // mode 040755 above, the DOS folder bit below. Method 0 suits an entry without data.
  if (!OpenEntry(WideToUtf8(name.c_str()) + "/", dosDate, madeBy, unixMode | kFolderAttribute, 0,
                 false, kFileLevel)) {
    return false;
  }
  const int closed = zipCloseFileInZip(static_cast<zipFile>(zip_));
  return closed == ZIP_OK || LibraryFailed(L"end an entry", closed);
}

bool ZipWriter::AddFile(const std::wstring& name, const std::wstring& source, std::uint64_t size,
                        DosDateTime dosDate, UnixMode mode,
                        const std::function<void(std::uint64_t)>& onBytes) {
  // Opened before the entry is started, so a source that can't be opened leaves no trace in the
  // package.
  NativeHandle file = OpenFileForReading(source.c_str());
  if (!file.valid()) {
    error_ = LastSystemError();
    return false;
  }
  const std::uint32_t madeBy = mode.present ? kMadeByUnixZip : kMadeByDos;
  const std::uint32_t attributes = mode.present ? (kRegularFileType | mode.bits) << 16 : 0;
  // The listed size only picks the method and zip64; the bytes are read until the file ends, and
  // minizip counts them itself.
  if (!OpenEntry(WideToUtf8(name.c_str()), dosDate, madeBy, attributes, size == 0 ? 0 : Z_DEFLATED,
                 size >= kZip64From, kFileLevel)) {
    return false;
  }
  std::vector<char> buffer(kReadSize);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, buffer.data(), buffer.size(), &got)) {
      // A failed read concerns the source, not the package, so its error is taken directly and not
      // through LibraryFailed.
      error_ = LastSystemError();
      return false;
    }
    if (got == 0) break;
    const int written =
        zipWriteInFileInZip(static_cast<zipFile>(zip_), buffer.data(), static_cast<unsigned>(got));
    if (written != ZIP_OK) return LibraryFailed(L"write an entry", written);
    if (onBytes) onBytes(got);
  }
  const int closed = zipCloseFileInZip(static_cast<zipFile>(zip_));
  return closed == ZIP_OK || LibraryFailed(L"end an entry", closed);
}

bool ZipWriter::Close() {
  const int closed = zipClose(static_cast<zipFile>(zip_), nullptr);
  // zipClose frees the handle even when it fails, so it is forgotten either way and the destructor
  // won't close it twice.
  zip_ = nullptr;
  return closed == ZIP_OK || LibraryFailed(L"write the central directory", closed);
}

}  // namespace updater
