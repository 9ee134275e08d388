/* bsdiff.c compiled as a library: its program's entry is renamed and never called, and the
   headers it includes for that entry alone (bzip2, err, mmap) are stand-ins in shim/. */
#include <stdint.h>
#include <sys/types.h>

#include "suffix_sort.h"

/* After sys/types.h, which declares the same name where it has it. */
#define u_char unsigned char
#define main updater_bsdiff_program_entry
#include "bsdiff.c"
#undef main

void updater_suffix_sort(int32_t* order, int32_t* scratch, const unsigned char* base,
                         int32_t base_size) {
  qsufsort(order, scratch, (u_char*)base, base_size);
}

int32_t updater_suffix_search(const int32_t* order, const unsigned char* base, int32_t base_size,
                              const unsigned char* text, int32_t text_size, int32_t* position) {
  return search((t_off*)order, (u_char*)base, base_size, (u_char*)text, text_size, 0, base_size,
                position);
}
