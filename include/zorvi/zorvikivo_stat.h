/* Decoder statistics: a record of per-function call counts and times for one
 * decoded file, with helpers to fill, merge, sort, query and print it. The
 * library itself never fills a record; an outside profiling harness does,
 * usually through the global jsInfo. None of these functions lock.
 *
 * Names are copied with truncation: file names keep at most 511 bytes,
 * function names 127, and a record holds at most 1024 entries. */
#ifndef ZORVI_ZORVIKIVO_STAT_H_
#define ZORVI_ZORVIKIVO_STAT_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

#define JPEG_STAT_FILE_NAME_SIZE 512
#define JPEG_STAT_FUNC_NAME_SIZE 128
#define JPEG_STAT_MAX_ENTRIES 1024

typedef struct JpegStatEntry {
  int32_t time;  /* accumulated time; reported divided by 1000 (us -> ms) */
  int32_t calls;
  char name[JPEG_STAT_FUNC_NAME_SIZE];
} JpegStatEntry;

typedef struct JpegStatInfo {
  char file[JPEG_STAT_FILE_NAME_SIZE];
  int32_t width;
  int32_t height;
  int32_t sample;
  int32_t dec_width;
  int32_t dec_height;
  int32_t count; /* entries in use */
  JpegStatEntry entries[JPEG_STAT_MAX_ENTRIES];
} JpegStatInfo;

ZV_API extern JpegStatInfo jsInfo;

ZV_API void stat_set_info(void);
ZV_API void jpeg_set_stat_info(JpegStatInfo* rec);
ZV_API void stat_set_argument(const char* file, int32_t width, int32_t height, int32_t sample,
                              int32_t dec_width, int32_t dec_height);
ZV_API void jpeg_set_argument(JpegStatInfo* rec, const char* file, int32_t width, int32_t height,
                              int32_t sample, int32_t dec_width, int32_t dec_height);
ZV_API void stat_print_argument(void);

/* Index of the entry named `name`, appended (time and calls untouched) when
 * missing; -1 when the table is full or an argument is null. */
ZV_API int32_t jpeg_get_index(JpegStatInfo* rec, const char* name);

/* Merges src into dst: 0 when dst was empty (copied whole), 1 when added,
 * -1 when the records list different functions (dst unchanged). */
ZV_API int32_t accumulate_stat_info(JpegStatInfo* dst, const JpegStatInfo* src);
ZV_API int32_t stat_accumulate(JpegStatInfo* dst);

/* qsort comparator over JpegStatEntry: larger time first. */
ZV_API int sort_func(const void* a, const void* b);
ZV_API void jpeg_stat_sort(JpegStatInfo* rec);

/* Queries; times are divided by 1000. -1 (or null) when nothing matches.
 * A suffix of 512 bytes or more matches nothing. */
ZV_API int32_t get_method_time(const JpegStatInfo* rec, const char* name);
ZV_API int32_t get_method_call_times(const JpegStatInfo* rec, const char* name);
ZV_API int32_t get_method_time_prefix(const JpegStatInfo* rec, const char* prefix, int32_t k);
ZV_API const char* get_method_name_prefix(const JpegStatInfo* rec, const char* prefix, int32_t k);
ZV_API int32_t get_method_num_of_prefix(const JpegStatInfo* rec, const char* prefix);
ZV_API int32_t get_method_time_postfix(const JpegStatInfo* rec, const char* suffix, int32_t k);
ZV_API const char* get_method_name_postfix(const JpegStatInfo* rec, const char* suffix, int32_t k);
ZV_API int32_t get_method_num_of_postfix(const JpegStatInfo* rec, const char* suffix);

ZV_API char* reverse_string(char* str);

/* Logs the fixed table of decoder functions (tag "ZJPEG_STAT"); returns the
 * record's entry count. */
ZV_API int32_t jpeg_print_kivo_info(const JpegStatInfo* rec);
ZV_API int32_t stat_print_kivo_info(void);
ZV_API int32_t stat_acc_print_kivo_info(const JpegStatInfo* rec);

/* Kept for callers of the full interface; they print nothing. */
ZV_API void stat_acc_print_simple_kivo_info(void);
ZV_API void jpeg_print_stat_simple_kivo_info(void);
ZV_API void stat_print_simple_kivo_info(void);
ZV_API void stat_acc_print_simple_info(void);
ZV_API void jpeg_print_stat_simple_info(void);
ZV_API void stat_acc_print_all_info(void);
ZV_API void jpeg_print_stat_all_info(void);
ZV_API void stat_print_simple_info(void);
ZV_API void stat_print_all_info(void);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_STAT_H_
