// Sequential entropy decoding alone: our MCU decoder over every MCU of one
// photo-like 4:2:0 JPEG at quality 90, against libjpeg-turbo's
// jpeg_read_coefficients on the same memory buffer. One thread, median of 7
// timed runs after a warm-up. Both sides parse the header inside the timed
// run; ours stores every MCU into one reused MCU buffer, libjpeg-turbo into
// its whole-image coefficient arrays.
//
// Usage: entropy_bench [width height [restart_interval]]   (default 4000 x 3000, 0)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::bench::median_seconds;

std::vector<uint8_t> make_pixels(int w, int h) { return zv::bench::make_photo_rgb(w, h); }

std::vector<uint8_t> encode_420(const std::vector<uint8_t>& px, int w, int h, int restart) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.restart_interval = static_cast<unsigned int>(restart);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

bool libjpeg_coefficients(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  const bool ok = jpeg_read_coefficients(&d) != nullptr;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return ok;
}

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Header parse, scan set-up and every MCU of the scan.
bool our_coefficients(std::vector<uint8_t>& jpeg, std::vector<int16_t>& mcu) {
  DecInfo* info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.data(),
                                          static_cast<int32_t>(jpeg.size()), 7, 0);
  if (info == nullptr) return false;
  uint8_t* buffer = KIVOJ_AllocateStreamBuffer(info->source);
  KIVOJ_StreamWindow window;
  KIVOJ_SetupStreamWindow(&window, info->source, buffer);
  KIVOJ_DecoderInfo* s = KIVOJ_PreInitialize(info, &window);
  bool ok = s != nullptr;
  if (ok) {
    s->mcu_width = static_cast<uint8_t>(8 * s->max_h_samp_factor);
    s->mcu_height = static_cast<uint8_t>(8 * s->max_v_samp_factor);
    for (int c = 0; c < s->component_count; ++c) {
      KIVOJ_ComponentInfo* ci = &s->comp_info[c];
      ci->width_in_blocks = ceil_div(s->image_width * ci->h_samp_factor, 8 * s->max_h_samp_factor);
      ci->height_in_blocks = ceil_div(s->image_height * ci->v_samp_factor, 8 * s->max_v_samp_factor);
    }
    window.buffer += window.read_index;
    window.read_index = 0;
    ok = KIVOJ_SetupScan(s) == zv::jpeg::kEngineOk;
  }
  int16_t* blocks[10];
  for (int b = 0; b < 10; ++b) blocks[b] = mcu.data() + b * 64;
  const size_t mcu_bytes = static_cast<size_t>(s ? s->blocks_in_mcu : 0) * 64 * sizeof(int16_t);
  for (uint32_t my = 0; ok && my < s->mcu_rows_in_scan; ++my) {
    s->midpoint_row_counter = my;
    for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
      std::memset(mcu.data(), 0, mcu_bytes);
      s->current_mcu_col = mx;
      if (KIVOJ_DecodeMcu(s, blocks) != 1) ok = false;
    }
  }
  if (s != nullptr) {
    KIVOJ_DeleteDecoderInfo(s);
    ZORVIKIVO_OsFree(s);
  }
  KIVOJ_ReleaseStreamBuffer(info->source, buffer);
  ZORVIKIVO_DestroyDecInfo(info);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc >= 3 ? std::atoi(argv[1]) : 4000;
  const int h = argc >= 3 ? std::atoi(argv[2]) : 3000;
  const int restart = argc >= 4 ? std::atoi(argv[3]) : 0;
  std::vector<uint8_t> jpeg = encode_420(make_pixels(w, h), w, h, restart);
  std::vector<int16_t> mcu(10 * 64);
  const double mp = static_cast<double>(w) * h / 1e6;
  const double ours = median_seconds([&] { return our_coefficients(jpeg, mcu); }, 7);
  const double peer = median_seconds([&] { return libjpeg_coefficients(jpeg); }, 7);
  if (ours < 0 || peer < 0) {
    std::printf("decode failed (ours %s, libjpeg-turbo %s)\n", ours < 0 ? "failed" : "ok",
                peer < 0 ? "failed" : "ok");
    return 1;
  }
  std::printf("entropy decoding, %dx%d 4:2:0 q90, restart interval %d, %zu bytes\n", w, h, restart,
              jpeg.size());
  std::printf("  zorvi KIVOJ_DecodeMcu          %8.2f ms  %7.1f MP/s\n", ours * 1e3, mp / ours);
  std::printf("  libjpeg-turbo read_coefficients %8.2f ms  %7.1f MP/s\n", peer * 1e3, mp / peer);
  std::printf("  ratio (libjpeg-turbo time / ours) %.2f\n", peer / ours);
  return 0;
}
