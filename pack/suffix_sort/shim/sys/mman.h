/* Stand-in for sys/mman.h (absent on Windows): bsdiff's program entry, the only caller, is never
   called. */
#ifndef UPDATER_SUFFIX_SORT_SHIM_MMAN_H_
#define UPDATER_SUFFIX_SORT_SHIM_MMAN_H_
#include <stddef.h>
#include <sys/types.h>
#define PROT_READ 1
#define MAP_SHARED 1
#define MAP_POPULATE 0
#define MAP_FAILED ((void*)-1)
static void* mmap(void* a, size_t n, int p, int f, int fd, off_t o) {
  (void)a, (void)n, (void)p, (void)f, (void)fd, (void)o;
  return MAP_FAILED;
}
static int munmap(void* a, size_t n) {
  (void)a, (void)n;
  return -1;
}
#endif
