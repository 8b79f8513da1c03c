// Decoder statistics record: fill, merge, sort, query and print.
#include <stdlib.h>
#include <string.h>

#include "platform/android_log.h"
#include "zorvi/zorvikivo_stat.h"

// Works on a table of named profiler entries, each with a time and a call count, held in a
// caller's record or in the shared record below. A record is zeroed first, then names are
// registered and get an index; merging adds one record's counters to another entry by entry.
// Queries and the report find entries by name, so they work in any entry order, while merging and
// stored indexes depend on that order and are upset by a sort. The stat_ functions without a
// record parameter act on the shared record.
JpegStatInfo jsInfo;

namespace zv::jpeg {
namespace {

constexpr const char* kStatTag = "ZJPEG_STAT";
// Size of the reversed suffix copy with its terminator, so the longest suffix that can be matched
// has 511 characters.
constexpr int kSuffixLimit = 512;

// Copies src into a field of `size` bytes, truncating, always terminated.
void copy_bounded(char* dst, const char* src, size_t size) {
  // A null source gives an empty string, so the field is terminated on this path too.
  if (!src) {
    dst[0] = '\0';
    return;
  }
  // Needs a size of at least 1: with 0, size - 1 would wrap to a huge bound. With size 8 and a
  // 10-character source, 7 characters are copied and dst[7] gets the terminator.
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Clamps the stored count to the array, so loops over the entries stay in bounds even when the
// count is negative or too large.
int32_t in_use(const JpegStatInfo* rec) {
  int32_t n = rec->count;
  if (n < 0) return 0;
  return n > JPEG_STAT_MAX_ENTRIES ? JPEG_STAT_MAX_ENTRIES : n;
}

const JpegStatEntry* find_entry(const JpegStatInfo* rec, const char* name) {
  if (!rec || !name) return nullptr;
  for (int32_t i = 0, n = in_use(rec); i < n; ++i) {
    // The bound is the whole name field, so names must be equal up to the terminator; a shared
    // prefix is not enough.
    if (strncmp(rec->entries[i].name, name, JPEG_STAT_FUNC_NAME_SIZE) == 0) return &rec->entries[i];
  }
  return nullptr;
}

// An empty prefix compares zero characters and so matches every entry.
bool has_prefix(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

// Compares reversed copies over the suffix's length, so a name counts when it
// ends with the suffix wherever else the suffix occurs.
bool has_suffix(const char* name, const char* suffix) {
  char rname[JPEG_STAT_FUNC_NAME_SIZE];
  char rsuffix[kSuffixLimit];
  copy_bounded(rname, name, sizeof rname);
  copy_bounded(rsuffix, suffix, sizeof rsuffix);
  reverse_string(rname);
  reverse_string(rsuffix);
  // A suffix longer than the name fails at the name's terminator. For the name "DoIdct" and the
  // suffix "Idct", "tcdIoD" is compared with "tcdI" over 4 characters and matches.
  return strncmp(rname, rsuffix, strlen(rsuffix)) == 0;
}

using Match = bool (*)(const char*, const char*);

// The k-th entry (from 0, in index order) whose name matches `pattern`.
const JpegStatEntry* nth_match(const JpegStatInfo* rec, const char* pattern, int32_t k, Match match) {
  if (!rec || !pattern || k < 0) return nullptr;
  // has_suffix would cut a pattern of 512 or more characters to its first 511 and compare the
  // wrong ending, so such a pattern matches nothing.
  if (match == has_suffix && strnlen(pattern, kSuffixLimit) >= static_cast<size_t>(kSuffixLimit)) {
    return nullptr;
  }
  for (int32_t i = 0, n = in_use(rec); i < n; ++i) {
    // k goes down only on a match, because && skips the decrement otherwise. With k = 1 the first
    // match lowers it to 0 and the second match is returned.
    if (match(rec->entries[i].name, pattern) && k-- == 0) return &rec->entries[i];
  }
  return nullptr;
}

// Asks for match 0, 1, 2 and so on until one is missing; the first k without an entry equals the
// count. Each request scans from the start again, which costs little on a table of bounded size.
int32_t count_matches(const JpegStatInfo* rec, const char* pattern, Match match) {
  int32_t n = 0;
  while (nth_match(rec, pattern, n, match)) ++n;
  return n;
}

// One line of the printed call tree: the entry to look up and the number of dashes put before its
// name.
struct ReportRow {
  const char* name;
  int indent;
};

// Rows print in this order, whatever the order in the record, and a larger indent places a
// function under the one above it. A name listed at several places, such as KIVOJ_SetupiMcu,
// prints the same total figures at each, since an entry does not know its caller. Recorded names
// absent from this table are not printed.
constexpr ReportRow kReportRows[] = {
    {"ZORVIKIVO_DecodeJPEG", 0},
    {"KIVOJ_CreateRegionMap", 3},
    {"KIVOJ_CreatExifInfo", 3},
    {"KIVOJ_ParseFileHeader", 3},
    {"KIVOJ_DecodeFrame", 3},
    {"KIVOJ_DecodeImage", 6},
    {"KIVOJ_GetJpegRegionInfo", 9},
    {"KIVOJ_Initialize", 9},
    {"KIVOJ_PreInitialize", 12},
    {"KIVOJ_PostInitialize", 12},
    {"KIVOJ_StartDecompression", 15},
    {"KIVOJ_InitUpsampler", 18},
    {"KIVOJ_InitDecBeforeScan", 18},
    {"KIVOJ_SetupScan", 21},
    {"KIVOJ_PrepareDerivedTbl", 24},
    {"KIVOJ_P_PrepareDerivedTbl", 24},
    {"KIVOJ_SetupiMcu", 21},
    {"KIVOJ_ProcessData", 9},
    {"KIVOJ_DecodeSingleiMcu", 12},
    {"KIVOJ_DecodeMcu", 15},
    {"KIVOJ_ProcessRestartMarker", 18},
    {"KIVOJ_DoIdct8By8", 15},
    {"KIVOJ_DoIdct1By1", 15},
    {"KIVOJ_DoIdct2By1", 15},
    {"KIVOJ_DoIdct2By2", 15},
    {"KIVOJ_DoIdct1By2", 18},
    {"KIVOJ_DoIdct2By2All", 18},
    {"KIVOJ_DoIdct3By3", 15},
    {"KIVOJ_DoIdct4By4", 15},
    {"KIVOJ_SetupiMcu", 15},
    {"KIVOJ_ProcessData_resize", 9},
    {"KIVOJ_DecodeSingleiMcu_resize", 12},
    {"KIVOJ_DecodeMcu", 15},
    {"KIVOJ_DecodeMcu_8to3", 15},
    {"KIVOJ_DecodeMcu_8to1", 15},
    {"KIVOJ_DecodeMcu_4to1", 15},
    {"KIVOJ_DecodeMcu_2to1", 15},
    {"KIVOJ_DoIdct_8to3", 15},
    {"KIVOJ_DoIdct_4to1", 15},
    {"KIVOJ_DoIdct4x4For4x4", 15},
    {"KIVOJ_DoIdct1x1For4x4", 15},
    {"KIVOJ_DoIdct2x1For4x4", 15},
    {"KIVOJ_DoIdct2x2For4x4", 15},
    {"KIVOJ_DoIdct1x2For4x4", 17},
    {"KIVOJ_DoIdct2x2AllFor4x4", 17},
    {"KIVOJ_DoIdct3x3For4x4", 15},
    {"KIVOJ_SetupiMcu", 15},
    {"KIVOJ_SetupUpsample", 12},
    {"KIVOJ_DoFullsizeUpsample", 15},
    {"KIVOJ_DoH2V1Upsample", 15},
    {"KIVOJ_DoH2V2Upsample", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV420", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV422", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV444", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV420_odd", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV422_odd", 15},
    {"KIVOJ_YcbcrWriteOutput1to1_YUV444_odd", 15},
    {"KIVOJ_DoYcbcrToRgb", 15},
    {"KIVOJ_DoYcbcrToUpscaleRgb", 15},
    {"KIVOJ_DoYcbcrToRgb_Partial", 15},
    {"KIVOJ_DoFastYcbcrToRgb", 15},
    {"KIVOJ_DoFastYcbcrToUpscaleRgb", 15},
    {"KIVOJ_DoFastYcbcrToRgb_Partial", 15},
    {"KIVOJ_YcbcrWriteOutput1to1", 18},
    {"KIVOJ_YcbcrWriteOutput", 18},
    {"KIVOJ_FastYcbcrWriteOutput", 18},
    {"KIVOJ_FastYcbcrUpscaleWriteOutput", 18},
    {"KIVOJ_DoGrayConvert", 15},
    {"KIVOJ_DoGrayUpscaleConvert", 15},
    {"KIVOJ_DoGrayConvert_Partial", 15},
    {"KIVOJ_GrayWriteOutput1to1", 18},
    {"KIVOJ_GrayWriteOutput", 18},
    {"KIVOJ_DoRgbConvert", 15},
    {"KIVOJ_DoRgbUpscaleConvert", 15},
    {"KIVOJ_DoRgbConvert_Partial", 15},
    {"KIVOJ_RGBWriteOutput1to1", 18},
    {"KIVOJ_RGBWriteOutput", 18},
};
// Adding or removing a row means changing this number as well.
static_assert(sizeof kReportRows / sizeof kReportRows[0] == 77, "the report has 77 rows");

// The 114 characters match a table line: 61 for the label, four columns of 10, and 13 for the
// separators.
void log_rule(char c) {
  char rule[115];
  memset(rule, c, 114);
  rule[114] = '\0';
  ZV_LOGI(kStatTag, "%s\n", rule);
}

}  // namespace
}  // namespace zv::jpeg

using namespace zv::jpeg;

extern "C" {

// Zeroing also sets the count to 0, which accumulate_stat_info takes as an empty destination to
// copy into.
void jpeg_set_stat_info(JpegStatInfo* rec) {
  if (rec) memset(rec, 0, sizeof *rec);
}

void stat_set_info(void) { jpeg_set_stat_info(&jsInfo); }

void jpeg_set_argument(JpegStatInfo* rec, const char* file, int32_t width, int32_t height,
                       int32_t sample, int32_t dec_width, int32_t dec_height) {
  if (!rec) return;
  copy_bounded(rec->file, file, sizeof rec->file);
  rec->width = width;
  rec->height = height;
  rec->sample = sample;
  rec->dec_width = dec_width;
  rec->dec_height = dec_height;
}

void stat_set_argument(const char* file, int32_t width, int32_t height, int32_t sample,
                       int32_t dec_width, int32_t dec_height) {
  jpeg_set_argument(&jsInfo, file, width, height, sample, dec_width, dec_height);
}

void stat_print_argument(void) {
  ZV_LOGI(kStatTag, "file : %.*s\n", JPEG_STAT_FILE_NAME_SIZE - 1, jsInfo.file);
  ZV_LOGI(kStatTag, "resolution  : %d x %d\n", jsInfo.width, jsInfo.height);
  ZV_LOGI(kStatTag, "decoding size  : %d x %d, sample size : %d\n", jsInfo.dec_width,
          jsInfo.dec_height, jsInfo.sample);
}

// Looks a name up and registers it when it is new, so a call can change the record. Returns -1 for
// a null argument or a full table. The index holds only until the record is sorted or cleared.
int32_t jpeg_get_index(JpegStatInfo* rec, const char* name) {
  if (!rec || !name) return -1;
  if (const JpegStatEntry* e = find_entry(rec, name)) {
    return static_cast<int32_t>(e - rec->entries);
  }
  int32_t n = in_use(rec);
  if (n >= JPEG_STAT_MAX_ENTRIES) return -1;
  copy_bounded(rec->entries[n].name, name, JPEG_STAT_FUNC_NAME_SIZE);
  // Only the name and the count are written: the new entry's time and calls keep what the slot
  // held, which is zero in a record that was cleared first.
  rec->count = n + 1;
  return n;
}

// Returns 0 when src was copied into an empty dst, 1 when the counters were added, and -1 when the
// records do not fit together. Both must list the same names in the same order, so sorting just
// one of them can make later merges fail.
int32_t accumulate_stat_info(JpegStatInfo* dst, const JpegStatInfo* src) {
  if (!dst || !src) return -1;
  if (dst->count == 0) {
    // The copy takes the whole record, file name and dimensions included; a later merge adds only
    // times and calls. Source and destination may be the same record, which memcpy must not be
    // given.
    if (dst != src) memcpy(dst, src, sizeof *dst);
    return 0;
  }
  if (dst->count != src->count) return -1;
  int32_t n = in_use(dst);
  // All names are checked before anything is added, so a refused merge leaves dst unchanged.
  for (int32_t i = 0; i < n; ++i) {
    if (strncmp(dst->entries[i].name, src->entries[i].name, JPEG_STAT_FUNC_NAME_SIZE) != 0) {
      return -1;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // Wrapping adds: the counters are a profiler's, not worth a fault.
    dst->entries[i].time = static_cast<int32_t>(static_cast<uint32_t>(dst->entries[i].time) +
                                                static_cast<uint32_t>(src->entries[i].time));
    dst->entries[i].calls = static_cast<int32_t>(static_cast<uint32_t>(dst->entries[i].calls) +
                                                 static_cast<uint32_t>(src->entries[i].calls));
  }
  return 1;
}

int32_t stat_accumulate(JpegStatInfo* dst) { return accumulate_stat_info(dst, &jsInfo); }

// Puts the largest time first. Comparing instead of subtracting avoids signed overflow for times
// far apart.
int sort_func(const void* a, const void* b) {
  int32_t ta = static_cast<const JpegStatEntry*>(a)->time;
  int32_t tb = static_cast<const JpegStatEntry*>(b)->time;
  if (ta > tb) return -1;
  if (ta < tb) return 1;
  return 0;
}

void jpeg_stat_sort(JpegStatInfo* rec) {
  if (!rec) return;
  // qsort promises no order among entries with equal times.
  qsort(rec->entries, static_cast<size_t>(in_use(rec)), sizeof(JpegStatEntry), sort_func);
}

int32_t get_method_time(const JpegStatInfo* rec, const char* name) {
  const JpegStatEntry* e = find_entry(rec, name);
  // Integer division drops the remainder: a stored time of 1999 gives 1. A missing entry gives -1.
  return e ? e->time / 1000 : -1;
}

int32_t get_method_call_times(const JpegStatInfo* rec, const char* name) {
  const JpegStatEntry* e = find_entry(rec, name);
  return e ? e->calls : -1;
}

int32_t get_method_time_prefix(const JpegStatInfo* rec, const char* prefix, int32_t k) {
  const JpegStatEntry* e = nth_match(rec, prefix, k, has_prefix);
  return e ? e->time / 1000 : -1;
}

const char* get_method_name_prefix(const JpegStatInfo* rec, const char* prefix, int32_t k) {
  const JpegStatEntry* e = nth_match(rec, prefix, k, has_prefix);
  // The pointer leads into the record itself: sorting or clearing the record changes the text
  // behind it.
  return e ? e->name : nullptr;
}

int32_t get_method_num_of_prefix(const JpegStatInfo* rec, const char* prefix) {
  return count_matches(rec, prefix, has_prefix);
}

int32_t get_method_time_postfix(const JpegStatInfo* rec, const char* suffix, int32_t k) {
  const JpegStatEntry* e = nth_match(rec, suffix, k, has_suffix);
  return e ? e->time / 1000 : -1;
}

const char* get_method_name_postfix(const JpegStatInfo* rec, const char* suffix, int32_t k) {
  const JpegStatEntry* e = nth_match(rec, suffix, k, has_suffix);
  return e ? e->name : nullptr;
}

int32_t get_method_num_of_postfix(const JpegStatInfo* rec, const char* suffix) {
  return count_matches(rec, suffix, has_suffix);
}

char* reverse_string(char* str) {
  if (!str) return str;
  size_t n = strlen(str);
  // Swaps the ends inwards; with 5 characters two swaps are made and the middle one stays.
  for (size_t i = 0; i < n / 2; ++i) {
    char t = str[i];
    str[i] = str[n - 1 - i];
    str[n - 1 - i] = t;
  }
  return str;
}

int32_t jpeg_print_kivo_info(const JpegStatInfo* rec) {
  if (!rec) return 0;
  // An empty record prints nothing, not even the header.
  if (rec->count < 1) return rec->count;
  log_rule('=');
  ZV_LOGI(kStatTag,
          "                         Fucntion Name                       |    Calls   |    Time    "
          "|  Time/Call | Percent(%%) |\n");
  log_rule('-');
  for (const ReportRow& row : kReportRows) {
    const JpegStatEntry* e = find_entry(rec, row.name);
    // Skipping entries without calls also keeps the division for the time per call away from zero.
    if (!e || e->calls < 1) continue;
    char label[JPEG_STAT_FUNC_NAME_SIZE + 32];
    memset(label, '-', static_cast<size_t>(row.indent));
    // The largest indent in the table is 24 and the label has 32 bytes beyond a full name field,
    // so dashes and name fit. A new row's indent must stay within those 32.
    copy_bounded(label + row.indent, e->name, sizeof label - static_cast<size_t>(row.indent));
    const JpegStatEntry* whole = find_entry(rec, "ZORVIKIVO_DecodeJPEG");
    int32_t time = e->time / 1000;
    float per_call = static_cast<float>(time) / static_cast<float>(e->calls);
    // The percentage is relative to the top-level decode entry. Stored times of 2500000 over 4
    // calls and 10000000 for the whole give 2500, 625.000 per call and 25.00 percent. If that
    // entry is missing or its scaled time is 0, the column shows 0.00.
    int32_t whole_time = whole ? whole->time / 1000 : 0;
    float percent =
        whole_time != 0 ? static_cast<float>(time) / static_cast<float>(whole_time) * 100.0f : 0.0f;
    ZV_LOGI(kStatTag, "%-61s| %10d | %10d | %10.3f | %10.2f |\n", label, e->calls, time,
            static_cast<double>(per_call), static_cast<double>(percent));
  }
  log_rule('=');
  return rec->count;
}

int32_t stat_print_kivo_info(void) { return jpeg_print_kivo_info(&jsInfo); }

int32_t stat_acc_print_kivo_info(const JpegStatInfo* rec) { return jpeg_print_kivo_info(rec); }

void stat_acc_print_simple_kivo_info(void) {}
void jpeg_print_stat_simple_kivo_info(void) {}
void stat_print_simple_kivo_info(void) {}
void stat_acc_print_simple_info(void) {}
void jpeg_print_stat_simple_info(void) {}
void stat_acc_print_all_info(void) {}
void jpeg_print_stat_all_info(void) {}
void stat_print_simple_info(void) {}
void stat_print_all_info(void) {}

}  // extern "C"
