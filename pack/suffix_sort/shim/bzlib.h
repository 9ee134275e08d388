/* Stand-in for bzip2's header: bsdiff's program entry, the only caller, is never called. */
#ifndef UPDATER_SUFFIX_SORT_SHIM_BZLIB_H_
#define UPDATER_SUFFIX_SORT_SHIM_BZLIB_H_
#include <stdio.h>
typedef void BZFILE;
#define BZ_OK 0
static BZFILE* BZ2_bzWriteOpen(int* e, FILE* f, int a, int b, int c) {
  (void)f, (void)a, (void)b, (void)c;
  *e = -1;
  return NULL;
}
static void BZ2_bzWrite(int* e, BZFILE* b, void* d, int n) {
  (void)b, (void)d, (void)n;
  *e = -1;
}
static void BZ2_bzWriteClose(int* e, BZFILE* b, int a, unsigned* i, unsigned* o) {
  (void)b, (void)a, (void)i, (void)o;
  *e = -1;
}
#endif
