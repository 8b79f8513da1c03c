// The decode on both sides, shared by the decode benchmarks: a quality-90
// file made with libjpeg, our ZORVIKIVO_DecodeJPEG from memory (full
// size or shrunk to a target), and libjpeg-turbo through the libjpeg API
// (JDCT_ISLOW, fancy upsampling off, undithered, scale 1/denom: at full size
// and 1/8 the same RGBA8888 bit for bit).
#ifndef ZORVI_BENCH_FULL_DECODE_PEERS_H_
#define ZORVI_BENCH_FULL_DECODE_PEERS_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace zv::bench {

// Quality 90 JPEG of interleaved pixels of `in` (JCS_RGB, or JCS_CMYK for
// four samples a pixel) coded in `file` (jpeg_set_colorspace: JCS_YCbCr,
// JCS_RGB, JCS_GRAYSCALE, JCS_CMYK); the first component at 2x2 when
// `subsample`, else one sample per pixel everywhere; an Adobe marker when
// `adobe`; the scan script `scans` (n scans) when given, else libjpeg's
// default progressive script when `progressive`, else baseline; a restart
// marker every `restart_rows` MCU rows when not 0.
inline std::vector<uint8_t> encode_q90(const std::vector<uint8_t>& pixels, J_COLOR_SPACE in,
                                       J_COLOR_SPACE file, int w, int h, bool subsample,
                                       bool progressive = false,
                                       const jpeg_scan_info* scans = nullptr, int n = 0,
                                       int restart_rows = 0, bool adobe = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = in == JCS_CMYK ? 4 : 3;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, file);
  jpeg_set_quality(&c, 90, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = i == 0 && subsample ? 2 : 1;
    c.comp_info[i].v_samp_factor = i == 0 && subsample ? 2 : 1;
  }
  if (adobe) c.write_Adobe_marker = TRUE;
  c.restart_in_rows = restart_rows;
  if (scans != nullptr) {
    c.scan_info = scans;
    c.num_scans = n;
  } else if (progressive) {
    jpeg_simple_progression(&c);
  }
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(w) * c.input_components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(c.next_scanline) * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  free(mem);
  jpeg_destroy_compress(&c);
  return out;
}

// Quality 90 YCbCr JPEG of interleaved RGB; 4:2:0 when `subsample`, else
// 4:4:4; scans, progression and restarts as encode_q90 takes them.
inline std::vector<uint8_t> encode_rgb_q90(const std::vector<uint8_t>& rgb, int w, int h,
                                           bool subsample, bool progressive = false,
                                           const jpeg_scan_info* scans = nullptr, int n = 0,
                                           int restart_rows = 0) {
  return encode_q90(rgb, JCS_RGB, JCS_YCbCr, w, h, subsample, progressive, scans, n, restart_rows);
}

// Lossless copy of `jpeg` (the same coefficients, written anew);
// `set(&compress)` sets the coding parameters to change (restart interval,
// scan script, ...) before the copy is written.
template <typename Set>
std::vector<uint8_t> lossless_copy(const std::vector<uint8_t>& jpeg, Set&& set) {
  jpeg_decompress_struct d{};
  jpeg_compress_struct c{};
  jpeg_error_mgr derr{}, cerr{};
  d.err = jpeg_std_error(&derr);
  c.err = jpeg_std_error(&cerr);
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  jpeg_copy_critical_parameters(&d, &c);
  set(&c);
  jpeg_write_coefficients(&c, coefs);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  std::vector<uint8_t> out(mem, mem + size);
  std::free(mem);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  return out;
}

// Our decode of `jpeg` to a w x h target in output format `format` (7
// RGBA8888, 0 RGB565) at `out`: full size, or shrunk while decoding.
inline bool decode_ours(const std::vector<uint8_t>& jpeg, uint8_t* out, uint32_t w, uint32_t h,
                        int32_t format) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                         static_cast<int32_t>(jpeg.size()), format, 0);
  if (dec == nullptr) return false;
  const bool ok = ZORVIKIVO_DecodeJPEG(dec, out, w, h) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  return ok;
}

// Our full-size decode of `jpeg` (w x h) to RGBA8888 at `out`.
inline bool decode_ours_rgba(const std::vector<uint8_t>& jpeg, uint8_t* out, uint32_t w,
                             uint32_t h) {
  return decode_ours(jpeg, out, w, h, 7);
}

// libjpeg-turbo's decode of `jpeg` at scale 1/denom (1, 2, 4 or 8) in
// `space` (JCS_EXT_RGBA, or JCS_RGB565 undithered) at `out`, rows packed at
// the output width; the output size goes to *w, *h when given.
// Starts libjpeg-turbo's decode of `jpeg` into `d` (with error manager
// `err`) at scale 1/denom in `space`: JDCT_ISLOW, fancy upsampling off,
// undithered.
inline void start_libjpeg(jpeg_decompress_struct* d, jpeg_error_mgr* err,
                          const std::vector<uint8_t>& jpeg, unsigned denom, J_COLOR_SPACE space) {
  d->err = jpeg_std_error(err);
  jpeg_create_decompress(d);
  jpeg_mem_src(d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(d, TRUE);
  d->dct_method = JDCT_ISLOW;
  d->do_fancy_upsampling = FALSE;
  d->out_color_space = space;
  d->dither_mode = JDITHER_NONE;
  d->scale_num = 1;
  d->scale_denom = denom;
  jpeg_start_decompress(d);
}

inline bool decode_libjpeg(const std::vector<uint8_t>& jpeg, uint8_t* out, unsigned denom,
                           J_COLOR_SPACE space, uint32_t* w = nullptr, uint32_t* h = nullptr) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  start_libjpeg(&d, &err, jpeg, denom, space);
  const size_t stride = static_cast<size_t>(d.output_width) * (space == JCS_RGB565 ? 2 : 4);
  JSAMPROW rows[16];
  while (d.output_scanline < d.output_height) {
    const int n = d.rec_outbuf_height < 16 ? d.rec_outbuf_height : 16;
    for (int i = 0; i < n; ++i) rows[i] = out + static_cast<size_t>(d.output_scanline + i) * stride;
    jpeg_read_scanlines(&d, rows, static_cast<JDIMENSION>(n));
  }
  if (w != nullptr) *w = d.output_width;
  if (h != nullptr) *h = d.output_height;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// libjpeg-turbo's full-size decode of `jpeg` to RGBA8888 at `out`.
inline bool decode_libjpeg_rgba(const std::vector<uint8_t>& jpeg, uint8_t* out, uint32_t /*w*/) {
  return decode_libjpeg(jpeg, out, 1, JCS_EXT_RGBA);
}

// libjpeg-turbo's decode of the rectangle (x, y, w, h) of the image at
// 1/denom to RGBA8888 rows of w pixels at `out`: jpeg_crop_scanline (its
// columns start at an iMCU boundary at or left of x, so the rectangle's
// columns are copied out of each row, through `row`) and
// jpeg_skip_scanlines, then jpeg_abort_decompress.
inline bool decode_libjpeg_crop(const std::vector<uint8_t>& jpeg, uint8_t* out, unsigned denom,
                                uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                std::vector<uint8_t>* row) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  start_libjpeg(&d, &err, jpeg, denom, JCS_EXT_RGBA);
  JDIMENSION cx = x, cw = w;
  jpeg_crop_scanline(&d, &cx, &cw);
  if (y > 0) jpeg_skip_scanlines(&d, y);
  row->resize(static_cast<size_t>(cw) * 4);
  JSAMPROW rows[1] = {row->data()};
  for (uint32_t r = 0; r < h; ++r) {
    jpeg_read_scanlines(&d, rows, 1);
    std::memcpy(out + static_cast<size_t>(r) * w * 4, row->data() + (x - cx) * 4,
                static_cast<size_t>(w) * 4);
  }
  jpeg_abort_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_FULL_DECODE_PEERS_H_
