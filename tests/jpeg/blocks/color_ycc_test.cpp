// YCbCr colour stage at the same size: the 1:1 writer in every output
// format against the layout model (whole canvases of odd sizes, window
// offsets, rotated packed output, unsupported formats), the vector and
// scalar converters, and the row protocol of the same-size drivers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "frame/dec_info.h"
#include "jpeg/decoder/blocks/color_gray.h"
#include "jpeg/decoder/blocks/color_ycc.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "platform/simd_dispatch.h"
#include "tests/jpeg/color_reference.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::ref_canvas;
using zv::test::ref_canvas_bytes;
using zv::test::first_difference;
using zv::test::ScopedForceScalar;
using zv::test::SamplePlanes;

using zv::test::kAllFormats;

bool shifts_odd_luma(uint32_t format) {
  return format == 0 || format == 2 || format == 14 || format == 18 || format == 19;
}

SamplePlanes random_planes(uint32_t stride, uint32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  SamplePlanes s;
  s.stride = stride;
  for (auto* p : {&s.y, &s.cb, &s.cr}) {
    p->resize(static_cast<size_t>(stride) * rows);
    for (auto& b : *p) b = static_cast<uint8_t>(rng());
  }
  return s;
}

// A decoder state and decode-info record holding only what the colour stage
// reads; the output pointers are placed by the output geometry.
struct Rig {
  Rig() : state(new KIVOJ_DecoderInfo()) {
    info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, dummy, sizeof dummy, 7, 0);
    state->dec_info = info;
  }
  ~Rig() { ZORVIKIVO_DestroyDecInfo(info); }

  // Unrotated (or rotated) whole-canvas placement of an n x rows output.
  bool place(uint32_t format, uint32_t n, uint32_t rows, uint32_t rotation = 0) {
    const bool quarter = rotation == 4 || rotation == 12;
    state->output_format = format;
    state->output_width = state->written_width = n;
    state->output_height = state->written_height = rows;
    state->canvas_width = quarter ? rows : n;
    state->canvas_height = quarter ? n : rows;
    state->rotation = rotation;
    state->output_rows_written = 0;
    info->region.width = static_cast<int32_t>(state->canvas_width);
    info->region.height = static_cast<int32_t>(state->canvas_height);
    canvas.assign(ref_canvas_bytes(format, state->canvas_width, state->canvas_height), 0);
    KIVOJ_OutputRequest request{};
    request.output_buffer = canvas.data();
    return zv::jpeg::place_output(info, &request, state.get(), false);
  }

  void write_rows(const SamplePlanes& s, uint32_t n, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
      const size_t at = static_cast<size_t>(r) * s.stride;
      KIVOJ_YcbcrWriteOutput1to1(state.get(), &s.y[at], &s.cb[at], &s.cr[at], n);
    }
  }

  uint8_t dummy[4] = {};
  std::unique_ptr<KIVOJ_DecoderInfo> state;
  DecInfo* info = nullptr;
  std::vector<uint8_t> canvas;  // exactly the canvas: ASan sees any stray write
};

TEST(YcbcrWriter1to1, WholeCanvasEveryFormatMatchesLayoutModel) {
  struct Size {
    uint32_t n, rows;
  };
  const Size sizes[] = {{1, 1}, {2, 2}, {17, 13}, {33, 3}, {48, 5}};
  for (bool scalar : {false, true}) {
    ScopedForceScalar force(scalar);
    for (uint32_t format : kAllFormats) {
      for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.n << "x"
                                        << size.rows << (scalar ? ", scalar" : ", vector"));
        const SamplePlanes s = random_planes(size.n + 64, size.rows, format * 131 + size.n);
        Rig rig;
        ASSERT_TRUE(rig.place(format, size.n, size.rows));
        rig.write_rows(s, size.n, size.rows);
        EXPECT_EQ(rig.state->output_rows_written, size.rows);
        EXPECT_EQ(first_difference(rig.canvas, ref_canvas(format, s, size.n, size.rows, 0, 0)),
                  "");
      }
    }
  }
}

// Windows that start off the alignment grid: every format reads from the
// column offset mask & region x; an odd region x moves luma (RGB565: the
// whole pixel) one column further for the formats that do so. A code past
// the mask table gives no offset.
TEST(YcbcrWriter1to1, WindowOffsetsAndOddRegionX) {
  struct Window {
    int32_t region_x;
    uint32_t align_code;
    uint32_t offset;
  };
  const Window windows[] = {{5, 1, 5}, {20, 2, 4}, {101, 16, 37}, {70, 17, 6}, {5, 64, 0}};
  for (const Window& win : windows) {
    for (uint32_t format : kAllFormats) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", region x " << win.region_x
                                      << ", code " << win.align_code);
      const uint32_t n = 11, rows = 3;
      const SamplePlanes s = random_planes(n + 64, rows, format + 7);
      Rig rig;
      ASSERT_TRUE(rig.place(format, n, rows));
      rig.info->region.x = win.region_x;
      rig.state->col_align_code = win.align_code;
      rig.write_rows(s, n, rows);
      const uint32_t odd = (shifts_odd_luma(format) && (win.region_x & 1) != 0) ? 1 : 0;
      EXPECT_EQ(first_difference(rig.canvas,
                                     ref_canvas(format, s, n, rows, win.offset + odd, win.offset)),
                "");
    }
  }
}

// Rotated packed output follows the pixel step and row stride of the output
// geometry: the canvas is the rotated image and nothing lands outside it.
TEST(YcbcrWriter1to1, RotatedPackedOutputStaysInCanvas) {
  for (bool scalar : {false, true}) {
    ScopedForceScalar force(scalar);
    for (uint32_t format : {0u, 5u, 7u, 8u}) {
      for (uint32_t rotation : {4u, 8u, 12u}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", rotation " << rotation
                                        << (scalar ? ", scalar" : ", vector"));
        const uint32_t n = 19, rows = 7;
        const SamplePlanes s = random_planes(n + 64, rows, rotation + format);
        Rig rig;
        ASSERT_TRUE(rig.place(format, n, rows, rotation));
        rig.write_rows(s, n, rows);
        const std::vector<uint8_t> upright = ref_canvas(format, s, n, rows, 0, 0);
        const size_t bpp = format == 0 ? 2 : 4;
        const uint32_t cw = rig.state->canvas_width;
        std::vector<uint8_t> want(upright.size());
        for (uint32_t r = 0; r < rows; ++r) {
          for (uint32_t i = 0; i < n; ++i) {
            uint32_t col = 0, row = 0;
            if (rotation == 4) { col = rows - 1 - r; row = i; }
            if (rotation == 8) { col = n - 1 - i; row = rows - 1 - r; }
            if (rotation == 12) { col = r; row = n - 1 - i; }
            for (size_t b = 0; b < bpp; ++b) {
              want[(static_cast<size_t>(row) * cw + col) * bpp + b] =
                  upright[(static_cast<size_t>(r) * n + i) * bpp + b];
            }
          }
        }
        EXPECT_EQ(first_difference(rig.canvas, want), "");
      }
    }
  }
}

TEST(YcbcrWriter1to1, UnsupportedOrUnplacedFormatsWriteNothingButCountTheRow) {
  for (uint32_t format : {1u, 4u, 6u, 9u, 13u, 20u, 255u}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    const SamplePlanes s = random_planes(64, 1, format);
    KIVOJ_DecoderInfo state{};
    std::vector<uint8_t> out(256, 0x5A);
    state.output_format = format;
    state.output_row = out.data();
    state.first_chroma = out.data() + 128;
    state.second_chroma = out.data() + 192;
    state.row_stride = 64;
    state.canvas_width = 16;
    KIVOJ_YcbcrWriteOutput1to1(&state, s.y.data(), s.cb.data(), s.cr.data(), 16);
    EXPECT_EQ(state.output_rows_written, 1u);
    EXPECT_EQ(state.output_row, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0x5A));
  }
  // Layouts whose planes the output geometry did not place.
  for (uint32_t format : kAllFormats) {
    SCOPED_TRACE(testing::Message() << "unplaced format " << format);
    const SamplePlanes s = random_planes(64, 1, format);
    std::vector<uint8_t> out(256, 0x5A);
    KIVOJ_DecoderInfo state{};
    state.output_format = format;
    state.canvas_width = 16;
    state.row_stride = 64;
    state.pixel_step = 4;
    if (format != 0 && format != 5 && format != 7 && format != 8 && format != 17) {
      state.output_row = out.data();  // luma placed, chroma not
    }
    KIVOJ_YcbcrWriteOutput1to1(&state, s.y.data(), s.cb.data(), s.cr.data(), 16);
    EXPECT_EQ(state.output_rows_written, 1u);
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0x5A));
  }
}

// The same-size drivers convert the row at the group row index, count it and
// clear colour pass pending; a row count of 0 only clears the flag.
TEST(YcbcrColorDrivers, SameSizeRowGoesToTheWriter) {
  using DriverFn = void (*)(KIVOJ_DecoderInfo*, uint8_t**, uint32_t);
  for (DriverFn driver : {&KIVOJ_DoYcbcrToRgb, &KIVOJ_DoFastYcbcrToRgb}) {
    const uint32_t n = 9, rows = 4;
    SamplePlanes s = random_planes(n + 64, rows, 3);
    Rig rig;
    ASSERT_TRUE(rig.place(7, n, 1));
    rig.state->same_size = 1;
    rig.state->scaled_width = static_cast<uint16_t>(n);
    uint8_t* row_y[rows];
    uint8_t* row_cb[rows];
    uint8_t* row_cr[rows];
    for (uint32_t r = 0; r < rows; ++r) {
      row_y[r] = &s.y[r * s.stride];
      row_cb[r] = &s.cb[r * s.stride];
      row_cr[r] = &s.cr[r * s.stride];
    }
    KIVOJ_Upsampler up{};
    up.color_rows[0] = row_y;
    up.color_rows[1] = row_cb;
    up.color_rows[2] = row_cr;
    up.group_row_index = 2;
    rig.state->upsample = &up;

    rig.state->color_pass_pending = 1;
    driver(rig.state.get(), nullptr, 0);
    EXPECT_EQ(rig.state->color_pass_pending, 0u);
    EXPECT_EQ(rig.state->output_rows_written, 0u);
    EXPECT_EQ(rig.state->color_row_counter, 0u);

    rig.state->color_pass_pending = 1;
    driver(rig.state.get(), nullptr, 1);
    EXPECT_EQ(rig.state->color_pass_pending, 0u);
    EXPECT_EQ(rig.state->output_rows_written, 1u);
    EXPECT_EQ(rig.state->color_row_counter, 1u);
    EXPECT_EQ(up.group_row_index, 2u);
    SamplePlanes row2;
    row2.stride = s.stride;
    row2.y.assign(s.y.begin() + 2 * s.stride, s.y.begin() + 3 * s.stride);
    row2.cb.assign(s.cb.begin() + 2 * s.stride, s.cb.begin() + 3 * s.stride);
    row2.cr.assign(s.cr.begin() + 2 * s.stride, s.cr.begin() + 3 * s.stride);
    EXPECT_EQ(first_difference(rig.canvas, ref_canvas(7, row2, n, 1, 0, 0)), "");
  }
}

// Gray rows: R = G = B = g or Y = g with chroma 128, through the same layout
// model; rotated packed output stays in the canvas; format 4 without a
// placed plane writes nothing but counts the row; an odd region x moves the
// start one sample for formats 2, 4, 18 and 19 only.
TEST(GrayWriter1to1, LayoutsRotationAndUnplacedGrayPlane) {
  const uint32_t n = 13, rows = 5;
  SamplePlanes s = random_planes(n + 64, rows, 11);
  s.cb.assign(s.cb.size(), 128);
  s.cr.assign(s.cr.size(), 128);
  const auto write_gray = [&](Rig& rig) {
    for (uint32_t r = 0; r < rows; ++r) KIVOJ_GrayWriteOutput1to1(rig.state.get(), &s.y[r * s.stride], n);
  };
  for (uint32_t format : kAllFormats) {
    for (int32_t region_x : {0, 3}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", region x " << region_x);
      Rig rig;
      ASSERT_TRUE(rig.place(format, n, rows));
      rig.info->region.x = region_x;
      write_gray(rig);
      EXPECT_EQ(rig.state->output_rows_written, rows);
      const bool shifted = format == 2 || format == 18 || format == 19;
      const uint32_t luma0 = (shifted && region_x % 2 != 0) ? 1 : 0;
      // Chroma is constant, so only the luma start matters.
      EXPECT_EQ(first_difference(rig.canvas, ref_canvas(format, s, n, rows, luma0, luma0)), "");
    }
  }
  for (uint32_t format : {0u, 5u, 7u, 8u}) {
    SCOPED_TRACE(testing::Message() << "rotated format " << format);
    Rig rig;
    ASSERT_TRUE(rig.place(format, n, rows, 8));
    write_gray(rig);
    const std::vector<uint8_t> upright = ref_canvas(format, s, n, rows, 0, 0);
    const size_t bpp = format == 0 ? 2 : 4;
    std::vector<uint8_t> want(upright.size());
    for (size_t p = 0; p < static_cast<size_t>(n) * rows; ++p) {
      for (size_t b = 0; b < bpp; ++b) want[(n * rows - 1 - p) * bpp + b] = upright[p * bpp + b];
    }
    EXPECT_EQ(first_difference(rig.canvas, want), "");
  }
  {
    Rig rig;
    ASSERT_TRUE(rig.place(4, n, rows));
    EXPECT_EQ(rig.state->output_row, nullptr);
    write_gray(rig);
    EXPECT_EQ(rig.state->output_rows_written, rows);
  }
}

}  // namespace

namespace {

// Feeds `rows` rows of `s` (W samples each) through `driver` one at a time,
// with the current row following the source row.
void feed_rows(Rig* rig, void (*driver)(KIVOJ_DecoderInfo*, uint8_t**, uint32_t),
               SamplePlanes* s, uint32_t rows) {
  std::vector<uint8_t*> ry(rows), rcb(rows), rcr(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    ry[r] = &s->y[r * s->stride];
    rcb[r] = &s->cb[r * s->stride];
    rcr[r] = &s->cr[r * s->stride];
  }
  KIVOJ_Upsampler up{};
  up.color_rows[0] = ry.data();
  up.color_rows[1] = rcb.data();
  up.color_rows[2] = rcr.data();
  rig->state->upsample = &up;
  for (uint32_t r = 0; r < rows; ++r) {
    up.group_row_index = r;
    rig->state->current_row = static_cast<uint16_t>(r);
    rig->state->color_pass_pending = 1;
    driver(rig->state.get(), nullptr, 1);
    EXPECT_EQ(rig->state->color_pass_pending, 0u);
  }
  rig->state->upsample = nullptr;
}

// The mean of each 2 x 2 of `s`, rows from `first`.
SamplePlanes halved(const SamplePlanes& s, uint32_t w, uint32_t h, uint32_t first) {
  SamplePlanes out;
  out.stride = w;
  const std::vector<uint8_t>* from[3] = {&s.y, &s.cb, &s.cr};
  std::vector<uint8_t>* to[3] = {&out.y, &out.cb, &out.cr};
  for (int c = 0; c < 3; ++c) {
    for (uint32_t j = first; j < first + h; ++j) {
      for (uint32_t k = 0; k < w; ++k) {
        const auto at = [&](uint32_t r, uint32_t x) { return (*from[c])[r * s.stride + x]; };
        to[c]->push_back(static_cast<uint8_t>(
            (at(2 * j, 2 * k) + at(2 * j, 2 * k + 1) + at(2 * j + 1, 2 * k) +
             at(2 * j + 1, 2 * k + 1)) >> 2));
      }
    }
  }
  return out;
}

}  // namespace

// Halving through the accurate drivers: every output pixel is the floor of
// the mean of its 2 x 2 samples. The partial driver writes only the rows from
// the window top on, at most region height of them, and counts them.
TEST(YcbcrColorDrivers, HalvingIsTheMeanOfTwoByTwo) {
  struct Case {
    const char* name;
    void (*driver)(KIVOJ_DecoderInfo*, uint8_t**, uint32_t);
    bool window;
    uint32_t rows_out, first_out;
  };
  const Case cases[] = {
      {"whole image", &KIVOJ_DoYcbcrToRgb, false, 3, 0},
      {"partial window from output row 1, two rows", &KIVOJ_DoYcbcrToRgb_Partial, true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr uint32_t W = 10, H = 6, w = W / 2, h = H / 2;
    SamplePlanes s = random_planes(W, H, 7);
    Rig rig;
    ASSERT_TRUE(rig.place(7, w, c.rows_out));
    rig.state->output_height = h;
    rig.state->scaled_width = W;
    rig.state->scaled_height = H;
    std::vector<uint32_t> acc0(w, 0), acc1(w, 0);
    rig.state->accum_rows[0] = acc0.data();
    rig.state->accum_rows[1] = acc1.data();
    if (c.window) {
      rig.info->region.flag = 1;
      rig.info->region.y = static_cast<int32_t>(c.first_out);
      rig.info->region.height = static_cast<int32_t>(c.rows_out);
      rig.state->span_height = H;
      rig.state->written_height = h;
    }
    feed_rows(&rig, c.driver, &s, H);
    EXPECT_EQ(rig.state->output_rows_written, c.rows_out);
    if (c.window) {
      EXPECT_EQ(rig.state->window_rows_written, c.rows_out);
    }
    EXPECT_EQ(first_difference(rig.canvas, ref_canvas(7, halved(s, w, c.rows_out, c.first_out),
                                                          w, c.rows_out, 0, 0)),
              "");
    rig.state->accum_rows[0] = rig.state->accum_rows[1] = nullptr;
  }
}
