/* Stand-in for err.h: bsdiff's program entry, the only caller, is never called. */
#ifndef UPDATER_SUFFIX_SORT_SHIM_ERR_H_
#define UPDATER_SUFFIX_SORT_SHIM_ERR_H_
#include <stdlib.h>
static void err(int status, const char* format, ...) {
  (void)status, (void)format;
  abort();
}
static void errx(int status, const char* format, ...) {
  (void)status, (void)format;
  abort();
}
#endif
