// The crop encoder against jpegtran -crop: the MCUs of an MCU-aligned
// rectangle of a libjpeg-turbo file, handed over as the source's quantised
// blocks with the source's tables, give exactly jpegtran's coefficients and
// tables (so the same pixels); buffer and file outputs agree; restart
// markers follow the state's interval; tables in non-consecutive slots
// still reach the header.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/command.h"
#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_crop_encode.h"

namespace zv::test {
namespace {

// The rectangle is in source pixels and must sit on MCU boundaries, because mcus_of divides by the
// MCU size and drops remainders. For 2x2 luma sampling all four values are therefore multiples of
// 16.
struct CropCase {
  const char* name;
  std::vector<std::pair<int, int>> sampling;
  uint32_t format;
  int x, y, w, h;
  int restarts;  // RST markers the cropped scan carries
};

// The rectangle's MCUs in raster order, each as the encoder's block
// pointers (luma blocks row by row, then Cb and Cr).
struct CropMcus {
  // Owns the coefficients that the pointers in mcus refer to. Moving the struct keeps them valid,
  // but a copy's pointers would still lead into the original's blocks.
  std::vector<std::vector<int16_t>> blocks;
  std::vector<std::vector<int16_t*>> mcus;
};

// Component 0's sampling factors set the MCU size, so it must be the component with the largest
// ones. With 2x2 luma the MCU is 16x16, and the rectangle 64x32 at (16,32) covers mx 1 to 4 and my
// 2 to 3: 8 MCUs of 6 blocks, 48 blocks in all.
CropMcus mcus_of(const Coefficients& c, const CropCase& k) {
  const int hmax = c.components[0].h, vmax = c.components[0].v;
  const int mcu_w = 8 * hmax, mcu_h = 8 * vmax;
  CropMcus out;
  for (int my = k.y / mcu_h; my < (k.y + k.h) / mcu_h; ++my) {
    for (int mx = k.x / mcu_w; mx < (k.x + k.w) / mcu_w; ++mx) {
      std::vector<size_t> first;
      for (size_t ci = 0; ci < c.components.size(); ++ci) {
        const auto& comp = c.components[ci];
        for (int by = 0; by < comp.v; ++by) {
          for (int bx = 0; bx < comp.h; ++bx) {
            // Blocks lie in raster order over the whole component, 64 coefficients each. With 14
            // blocks per row and 2x2 luma, my 2, mx 1, by 1, bx 0 is block row 5, column 2: block
            // 72, so coefficient 4608.
            const size_t at = 64 * (static_cast<size_t>(my * comp.v + by) * comp.width_in_blocks +
                                    static_cast<size_t>(mx * comp.h + bx));
            out.blocks.emplace_back(comp.blocks.begin() + static_cast<long>(at),
                                    comp.blocks.begin() + static_cast<long>(at + 64));
          }
        }
      }
    }
  }
  // Holds for chroma sampled 1x1: 2x2 luma gives 6 blocks, 2x1 gives 4 and 1x1 gives 3.
  const size_t per_mcu = c.components.size() == 3 ? static_cast<size_t>(hmax * vmax + 2) : 1;
  for (size_t m = 0; m < out.blocks.size() / per_mcu; ++m) {
    // Entries past the MCU's own blocks stay null; 4:2:0 fills six of the ten.
    std::vector<int16_t*> ptrs(10, nullptr);
    for (size_t b = 0; b < per_mcu; ++b) ptrs[b] = out.blocks[m * per_mcu + b].data();
    out.mcus.push_back(ptrs);
  }
  return out;
}

// ptr leads into values, so a Tables must outlive its use and must not be copied and then
// separated from its source. A null ptr entry marks an empty slot.
struct Tables {
  std::vector<std::vector<uint16_t>> values;
  const uint16_t* ptr[4] = {};
  uint32_t selectors[4] = {};
};

// Places source table q in slot slot_of[q] and renumbers the component selectors to match. With
// {0, 2, 1, 3} table 1 lands in slot 2, slot 1 stays null and chroma selects 2. Just tables 0 and
// 1 are copied, so the components may use no others.
Tables tables_of(const Coefficients& c, const int slot_of[4]) {
  Tables t;
  t.values.assign(4, std::vector<uint16_t>(64));
  for (int q = 0; q < 2; ++q) {
    const int slot = slot_of[q];
    for (int k = 0; k < 64; ++k) t.values[static_cast<size_t>(slot)][static_cast<size_t>(k)] = c.quant[q][k];
    t.ptr[slot] = t.values[static_cast<size_t>(slot)].data();
  }
  for (size_t ci = 0; ci < c.components.size(); ++ci) {
    t.selectors[ci] = static_cast<uint32_t>(slot_of[c.components[ci].quant_table]);
  }
  return t;
}

// Runs one whole encode, to the file when path is given and to a heap buffer otherwise. An empty
// result means that the set-up gave no handle.
Bytes crop(const CropMcus& m, const Tables& t, const CropCase& k, const std::string* path) {
  int32_t capacity = 2048;
  uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  JEInfo* e = path != nullptr
                  ? zjpeg_crop_encoder_init(const_cast<char*>(path->c_str()), nullptr, static_cast<uint32_t>(k.w),
                                            k.h, k.format, 0)
                  : zjpeg_crop_encoder_init(block, &capacity, static_cast<uint32_t>(k.w), k.h, k.format, 1);
  // Without a handle the block still belongs to this function.
  if (e == nullptr) {
    ZORVIKIVO_OsFree(block);
    return {};
  }
  EXPECT_EQ(zjpeg_crop_encoder_make_header(e, t.ptr, t.selectors), 1);
  for (const auto& mcu : m.mcus) EXPECT_EQ(zjpeg_crop_encoder_enc(e, mcu.data()), 1);
  uint8_t* out = nullptr;
  int32_t size = 0;
  // The output is complete only after this call, so the file is read back, or the buffer copied,
  // afterwards. In buffer mode the returned pointer is the one to free, not block.
  EXPECT_EQ(zjpeg_crop_encoder_destroy(e, &out, &size), 1);
  if (path != nullptr) {
    ZORVIKIVO_OsFree(block);
    return read_whole_file(*path);
  }
  Bytes jpeg(out, out + size);
  ZORVIKIVO_OsFree(out);
  return jpeg;
}

// Entropy-coded data follows a literal FF with a stuffed 00, so FF D0 to FF D7 in the scan can
// only be a restart marker.
int restart_markers(const Bytes& jpeg) {
  const Parsed p = parse_jpeg(jpeg);
  int n = 0;
  for (size_t i = 0; i + 1 < p.scan.size(); ++i) {
    if (p.scan[i] == 0xFF && p.scan[i + 1] >= 0xD0 && p.scan[i + 1] <= 0xD7) ++n;
  }
  return n;
}

class CropEncoder : public testing::TestWithParam<CropCase> {};

TEST_P(CropEncoder, GivesJpegtransCoefficientsAndTables) {
  const CropCase& k = GetParam();
  // 112x80 is a whole number of MCUs for each sampling used here, so no rectangle touches a padded
  // edge block.
  EncodeSpec spec;
  spec.width = 112;
  spec.height = 80;
  spec.quality = 83;
  spec.sampling = k.sampling;
  const Bytes source = encode_jpeg(spec);
  const Coefficients src = read_coefficients(source);
  ASSERT_TRUE(src.ok);

  TempDir dir;
  const std::string in = dir.write("source.jpg", source);
  // jpegtran moves a crop origin back to an MCU boundary, so only aligned rectangles describe the
  // same area on both sides.
  const std::string cmd = "jpegtran -copy none -crop " + std::to_string(k.w) + "x" + std::to_string(k.h) + "+" +
                          std::to_string(k.x) + "+" + std::to_string(k.y) + " '" + in + "'";
  const std::string t = run_command(cmd);
  const Bytes want(t.begin(), t.end());
  const Coefficients wc = read_coefficients(want);
  ASSERT_TRUE(wc.ok) << "jpegtran failed: " << cmd;

  const CropMcus m = mcus_of(src, k);
  const int consecutive[4] = {0, 1, 2, 3};
  const Tables tables = tables_of(src, consecutive);
  const Bytes got = crop(m, tables, k, nullptr);
  const StrictDecode strict = decode_strict(got);
  ASSERT_TRUE(strict.ok) << strict.error;
  EXPECT_EQ(strict.warnings, 0);
  EXPECT_EQ(strict.width, k.w);
  EXPECT_EQ(strict.height, k.h);
  const Coefficients gc = read_coefficients(got);
  ASSERT_TRUE(gc.ok);
  ASSERT_EQ(gc.components.size(), wc.components.size());
  for (size_t ci = 0; ci < gc.components.size(); ++ci) {
    SCOPED_TRACE(ci);
    EXPECT_EQ(gc.components[ci].blocks, wc.components[ci].blocks);
    // The two files may number their tables differently, so each is looked up through its own
    // component's selector.
    const int gq = gc.components[ci].quant_table, wq = wc.components[ci].quant_table;
    for (int j = 0; j < 64; ++j) ASSERT_EQ(gc.quant[gq][j], wc.quant[wq][j]) << j;
  }
  EXPECT_EQ(restart_markers(got), k.restarts);

  const std::string path = dir.path() + "/crop.jpg";
  EXPECT_EQ(first_byte_difference(crop(m, tables, k, &path), got), "");

  // The source's tables placed in slots 0 and 2: every slot up to 2 is
  // written and the components select slot 2.
  const int spread[4] = {0, 2, 1, 3};
  const Bytes apart = crop(m, tables_of(src, spread), k, nullptr);
  const Coefficients ac = read_coefficients(apart);
  ASSERT_TRUE(ac.ok);
  for (size_t ci = 0; ci < ac.components.size(); ++ci) {
    EXPECT_EQ(ac.components[ci].blocks, wc.components[ci].blocks);
    EXPECT_EQ(ac.components[ci].quant_table, ci == 0 ? 0 : 2);
  }
  // Slot numbers differ from jpegtran's here, so the decoded pixels are compared to show that each
  // component still gets its own table.
  const DecodedImage a = decode_jpeg(apart), w = decode_jpeg(want);
  ASSERT_TRUE(a.ok && w.ok);
  EXPECT_EQ(a.pixels, w.pixels);
}

// Markers stand between intervals and none follows the last one: 15 MCUs at interval 5 make three
// intervals and two markers.
const CropCase kCropCases[] = {
    // 4 x 2 MCUs, interval 4: one marker, between the rows.
    {"i420_64x32", {}, 2, 16, 32, 64, 32, 1},
    // 5 MCUs per row (interval 5) over 3 rows.
    {"i444_40x24", {{1, 1}, {1, 1}, {1, 1}}, 15, 8, 16, 40, 24, 2},
    // 4:2:2 along the bottom edge: 7 MCUs per row (interval 7), two rows.
    {"i422_112x16_bottom", {{2, 1}, {1, 1}, {1, 1}}, 3, 0, 64, 112, 16, 1},
};

// Case names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rectangles, CropEncoder, testing::ValuesIn(kCropCases),
                         [](const testing::TestParamInfo<CropCase>& i) { return std::string(i.param.name); });

TEST(CropEncoderApi, NullHandleAndMissingPath) {
  EXPECT_EQ(zjpeg_crop_encoder_destroy(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zjpeg_crop_encoder_make_header(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zjpeg_crop_encoder_init(const_cast<char*>("/nonexistent-dir/x.jpg"), nullptr, 16, 16, 2, 0), nullptr);
  // Sizes the set-up refuses give no handle.
  int32_t capacity = 2048;
  uint8_t* block = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  EXPECT_EQ(zjpeg_crop_encoder_init(block, &capacity, 0, 16, 2, 1), nullptr);
  // A refused set-up leaves the block with the caller, as in crop.
  ZORVIKIVO_OsFree(block);
}

}  // namespace
}  // namespace zv::test
