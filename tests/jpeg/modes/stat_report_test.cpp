// Statistics record: the printed table, merging, sorting and name queries.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log_capture.h"
#include "zorvi/zorvikivo_stat.h"

namespace {

std::unique_ptr<JpegStatInfo> make_record() {
  auto rec = std::make_unique<JpegStatInfo>();
  jpeg_set_stat_info(rec.get());
  return rec;
}

// Sets the values rather than summing them, so a second call with the same name overwrites the
// first. jpeg_get_index appends a name it does not find. ASSERT_GE needs a void function and
// leaves only this helper, so the calling test runs on after a failure.
void add(JpegStatInfo* rec, const char* name, int32_t time, int32_t calls) {
  int32_t i = jpeg_get_index(rec, name);
  ASSERT_GE(i, 0);
  rec->entries[i].time = time;
  rec->entries[i].calls = calls;
}

// The capture has to be open before the print call and is closed by the loop that reads it. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> printed(const JpegStatInfo* rec) {
  zv::platform::log_capture_begin();
  jpeg_print_kivo_info(rec);
  std::vector<std::string> out;
  for (const auto& line : zv::platform::log_capture_end()) {
    EXPECT_EQ(line.priority, 4);
    EXPECT_EQ(line.tag, "ZJPEG_STAT");
    out.push_back(line.text);
  }
  return out;
}

TEST(StatReport, ZeroedRecordPrintsNothing) {
  auto rec = make_record();
  EXPECT_TRUE(printed(rec.get()).empty());
}

// Times are cut to whole thousands before anything is derived from them. 2500 becomes 2, so the
// row shows 2 / 40 = 0.050 per call and 2 / 5 = 40.00 percent, not 0.063 and 50.00. The 9000 of
// the unlisted name does not enter the percentages.
TEST(StatReport, GoldenTable) {
  auto rec = make_record();
  add(rec.get(), "ZORVIKIVO_DecodeJPEG", 5000, 2);
  add(rec.get(), "KIVOJ_DecodeMcu_8to1", 2500, 40);
  add(rec.get(), "KIVOJ_DoIdct1x2For4x4", 1000, 0);  // no calls: row skipped
  add(rec.get(), "not_in_the_table", 9000, 9);
  const std::string eq = std::string(114, '=') + "\n";
  const std::string dash = std::string(114, '-') + "\n";
  std::vector<std::string> want = {
      eq,
      "                         Fucntion Name                       |    Calls   |    Time    "
      "|  Time/Call | Percent(%) |\n",
      dash,
      "ZORVIKIVO_DecodeJPEG                                         |          2 |          5 |"
      "      2.500 |     100.00 |\n",
      "---------------KIVOJ_DecodeMcu_8to1                          |         40 |          2 |"
      "      0.050 |      40.00 |\n",
      eq,
  };
  EXPECT_EQ(printed(rec.get()), want);
}

// One entry fills three table rows: three heading lines, three rows and the closing rule make
// seven. The dashes give the nesting depth, 21 for the first row and 15 for the other two.
TEST(StatReport, RepeatedRowsPrintTheSameEntry) {
  auto rec = make_record();
  add(rec.get(), "KIVOJ_SetupiMcu", 3000, 3);
  std::vector<std::string> lines = printed(rec.get());
  ASSERT_EQ(lines.size(), 3u + 3u + 1u);
  EXPECT_EQ(lines[3].substr(0, 36), std::string(21, '-') + "KIVOJ_SetupiMcu");
  EXPECT_EQ(lines[4].substr(0, 31), std::string(15, '-') + "KIVOJ_SetupiMcu ");
  EXPECT_EQ(lines[4], lines[5]);
}

TEST(StatReport, MergeCopiesAddsOrRefuses) {
  auto a = make_record();
  auto b = make_record();
  add(b.get(), "f0", 10, 1);
  add(b.get(), "f1", 20, 2);
  add(b.get(), "f2", 30, 3);
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), 0);
  // Comparing the whole struct also covers the count and the unused entries.
  EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(JpegStatInfo)), 0);
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), 1);
  EXPECT_EQ(a->entries[2].time, 60);
  EXPECT_EQ(a->entries[2].calls, 6);

  // The mismatch sits in the last entry, so this snapshot shows that a refused merge has not
  // already added f0 and f1.
  auto before = std::make_unique<JpegStatInfo>(*a);
  strcpy(b->entries[2].name, "other");
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), -1);
  EXPECT_EQ(memcmp(a.get(), before.get(), sizeof(JpegStatInfo)), 0);
  add(b.get(), "f3", 1, 1);
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), -1);
}

TEST(StatReport, SortPutsLargestTimeFirst) {
  auto rec = make_record();
  // Covers a tie, a zero and a negative value. Only times are compared below, so the order of the
  // two 900 entries is left open.
  const int32_t times[] = {5, -7, 900, 0, 900, 31};
  for (int i = 0; i < 6; ++i) add(rec.get(), ("f" + std::to_string(i)).c_str(), times[i], 1);
  jpeg_stat_sort(rec.get());
  const int32_t want[] = {900, 900, 31, 5, 0, -7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rec->entries[i].time, want[i]) << i;
}

TEST(StatReport, NameQueries) {
  auto rec = make_record();
  add(rec.get(), "KIVOJ_DoIdct4x4For4x4", 4999, 7);
  add(rec.get(), "KIVOJ_For4x4_DoIdct2x2", -1999, 1);
  add(rec.get(), "KIVOJ_DoIdct2x2For4x4", 12000, 2);
  add(rec.get(), "ZORVIKIVO_DecodeJPEG", 1000, 1);
  EXPECT_EQ(get_method_time(rec.get(), "KIVOJ_DoIdct4x4For4x4"), 4);
  EXPECT_EQ(get_method_time(rec.get(), "KIVOJ_For4x4_DoIdct2x2"), -1);  // toward zero
  EXPECT_EQ(get_method_call_times(rec.get(), "KIVOJ_DoIdct4x4For4x4"), 7);
  // A lookup by name needs the whole name; a mere prefix counts as missing.
  EXPECT_EQ(get_method_time(rec.get(), "KIVOJ_DoIdct"), -1);
  EXPECT_EQ(get_method_call_times(rec.get(), "missing"), -1);

  EXPECT_EQ(get_method_num_of_prefix(rec.get(), "KIVOJ_"), 3);
  // The index counts matches in table order from 0, so 2 is the third KIVOJ_ entry, with 12000 /
  // 1000 = 12 below.
  EXPECT_STREQ(get_method_name_prefix(rec.get(), "KIVOJ_", 2), "KIVOJ_DoIdct2x2For4x4");
  EXPECT_EQ(get_method_time_prefix(rec.get(), "KIVOJ_", 2), 12);
  EXPECT_EQ(get_method_name_prefix(rec.get(), "KIVOJ_", 3), nullptr);
  EXPECT_EQ(get_method_time_prefix(rec.get(), "KIVOJ_", 3), -1);

  // "KIVOJ_For4x4_DoIdct2x2" holds the suffix but does not end with it.
  EXPECT_EQ(get_method_num_of_postfix(rec.get(), "For4x4"), 2);
  // Index 1 is table entry 2, because the entry between the two matches is passed over.
  EXPECT_STREQ(get_method_name_postfix(rec.get(), "For4x4", 1), "KIVOJ_DoIdct2x2For4x4");
  EXPECT_EQ(get_method_time_postfix(rec.get(), "For4x4", 0), 4);
  EXPECT_EQ(get_method_name_postfix(rec.get(), "For4x4", 2), nullptr);

  // Longer than any name an entry can hold, since those are cut to 127 characters.
  std::string long_suffix(600, 'x');
  EXPECT_EQ(get_method_num_of_postfix(rec.get(), long_suffix.c_str()), 0);

  char s[] = "abcde";
  EXPECT_STREQ(reverse_string(s), "edcba");
}

TEST(StatReport, CopiesAreBoundedAndTheTableFills) {
  auto rec = make_record();
  std::string long_name(4000, 'n');
  jpeg_set_argument(rec.get(), long_name.c_str(), 4000, 3000, 8, 500, 375);
  EXPECT_EQ(strlen(rec->file), 511u);
  EXPECT_EQ(rec->width, 4000);
  EXPECT_EQ(rec->dec_height, 375);

  EXPECT_EQ(jpeg_get_index(rec.get(), long_name.c_str()), 0);
  EXPECT_EQ(strlen(rec->entries[0].name), 127u);
  // Starts at 1 because the long name took entry 0, which keeps each number in a name equal to its
  // index.
  for (int i = 1; i < JPEG_STAT_MAX_ENTRIES; ++i) {
    ASSERT_EQ(jpeg_get_index(rec.get(), ("f" + std::to_string(i)).c_str()), i);
  }
  // A full table refuses new names but still finds old ones, and the count stays at the limit.
  EXPECT_EQ(jpeg_get_index(rec.get(), "one_too_many"), -1);
  EXPECT_EQ(jpeg_get_index(rec.get(), "f77"), 77);
  EXPECT_EQ(rec->count, JPEG_STAT_MAX_ENTRIES);
}

TEST(StatReport, GlobalRecordArgumentLines) {
  // The record is shared by the whole process, so it is set up here and again at the end to keep
  // these arguments from later users.
  stat_set_info();
  stat_set_argument("/sdcard/DCIM/a.jpg", 4000, 3000, 4, 1000, 750);
  zv::platform::log_capture_begin();
  stat_print_argument();
  auto lines = zv::platform::log_capture_end();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "file : /sdcard/DCIM/a.jpg\n");
  EXPECT_EQ(lines[1].text, "resolution  : 4000 x 3000\n");
  EXPECT_EQ(lines[2].text, "decoding size  : 1000 x 750, sample size : 4\n");
  EXPECT_EQ(stat_print_kivo_info(), 0);
  stat_set_info();
}

}  // namespace
