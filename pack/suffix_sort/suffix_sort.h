/* The suffix sorting and longest-match search of bsdiff (Debian's bsdiff source, fetched by
   scripts/fetch-bsdiff), as a library: sizes below 2 GiB, as bsdiff's own. */
#ifndef UPDATER_PACK_SUFFIX_SORT_H_
#define UPDATER_PACK_SUFFIX_SORT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sorts the suffixes of `base`: `order` and `scratch` each hold `base_size` + 1 entries; `order`
   is then the suffix array that updater_suffix_search reads. */
void updater_suffix_sort(int32_t* order, int32_t* scratch, const unsigned char* base,
                         int32_t base_size);

/* The length of the longest prefix of `text` found in `base`, its offset there in `*position`. */
int32_t updater_suffix_search(const int32_t* order, const unsigned char* base, int32_t base_size,
                              const unsigned char* text, int32_t text_size, int32_t* position);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PACK_SUFFIX_SORT_H_ */
