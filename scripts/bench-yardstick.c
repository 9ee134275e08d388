/* The bench's yardstick (scripts/bench compiles it against the project's minizip sources and
 * zlib): the least an extraction that writes each file whole can cost. For every entry, in the
 * package's order: a folder entry makes its folders below FOLDER; a file entry is written into
 * FOLDER under the last part of its name, as the updater does, through minizip's read loop with
 * one write per 2048 bytes into "<name>.partial", checked (length and CRC-32), given the
 * entry's time and renamed over the target.
 *
 *     bench-yardstick PACKAGE FOLDER      exit 0 when every entry was extracted, else 1 */

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "unzip.h"

enum { kBuffer = 2048 };

static int make_folders(char* path) {
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const int made = mkdir(path, 0777) == 0 || errno == EEXIST;
    *p = '/';
    if (!made) return 0;
  }
  return mkdir(path, 0777) == 0 || errno == EEXIST;
}

static int stamp(const char* path, const tm_unz* date) {
  struct tm local = {0};
  local.tm_sec = date->tm_sec;
  local.tm_min = date->tm_min;
  local.tm_hour = date->tm_hour;
  local.tm_mday = date->tm_mday;
  local.tm_mon = date->tm_mon;
  local.tm_year = date->tm_year - 1900;
  local.tm_isdst = -1;
  const time_t moment = mktime(&local);
  struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

static int extract_file(unzFile archive, const unz_file_info64* info, const char* target) {
  char partial[4096 + 16];
  snprintf(partial, sizeof partial, "%s.partial", target);
  if (unzOpenCurrentFile(archive) != UNZ_OK) return 0;
  const int file = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    unzCloseCurrentFile(archive);
    return 0;
  }
  char buffer[kBuffer];
  unsigned long long total = 0;
  int result;
  int written = 1;
  while (written && (result = unzReadCurrentFile(archive, buffer, kBuffer)) > 0) {
    written = write(file, buffer, (size_t)result) == result;
    total += (unsigned long long)result;
  }
  const int checked = unzCloseCurrentFile(archive) == UNZ_OK;
  const int closed = close(file) == 0;
  if (!written || result != 0 || !checked || !closed || total != info->uncompressed_size) {
    unlink(partial);
    return 0;
  }
  (void)stamp(partial, &info->tmu_date); /* an unstamped file is still whole */
  if (rename(partial, target) != 0) {
    unlink(partial);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PACKAGE FOLDER\n", argv[0]);
    return 2;
  }
  const char* folder = argv[2];
  unzFile archive = unzOpen64(argv[1]);
  if (archive == NULL || !make_folders(strcpy(malloc(strlen(folder) + 1), folder))) return 1;
  int ok = 1;
  for (int more = unzGoToFirstFile(archive); more == UNZ_OK; more = unzGoToNextFile(archive)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, NULL, 0, NULL, 0) != UNZ_OK) {
      ok = 0;
      continue;
    }
    char path[4096];
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '/') {
      snprintf(path, sizeof path, "%s/%s", folder, name);
      path[strlen(path) - 1] = '\0';
      ok &= make_folders(path);
      continue;
    }
    const char* last = strrchr(name, '/');
    snprintf(path, sizeof path, "%s/%s", folder, last != NULL ? last + 1 : name);
    ok &= extract_file(archive, &info, path);
  }
  unzClose(archive);
  return ok ? 0 : 1;
}
