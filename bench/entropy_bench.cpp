// Sequential entropy decoding alone: our MCU decoder over every MCU of the
// baseline JPEGs of the real-photo set (12 MP 4:2:0 and 4:4:4, without and
// with a restart marker every MCU row; or the files named), against
// libjpeg-turbo's jpeg_read_coefficients on the same memory buffer. One
// thread, median of 7 timed runs after a warm-up. Both sides parse the header
// inside the timed run; ours stores every MCU into one reused MCU buffer,
// libjpeg-turbo into its whole-image coefficient arrays (the peak heap of
// each run shows it).
//
// Usage: entropy_bench [--photos DIR | --file F | --synthetic] [name...]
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
#include "bench/heap_meter.h"
#include "bench/photo_set.h"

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
  zv::frame::setup_stream_window(&window, info->source, buffer);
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
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv, true);
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.emplace_back(argv[i]);
  if (names.empty()) names = {"j12-420", "j12-420-rst", "j12-444", "j12-444-rst"};
  if (!in.file.empty()) names = {in.file};
  std::vector<int16_t> mcu(10 * 64);
  std::printf("entropy decoding, %s, one thread, median of 7; load %.1f\n",
              zv::bench::describe(in).c_str(), zv::bench::load_average());
  std::printf("%-16s %10s | %9s %9s %9s | %9s %9s %9s | %6s\n", "file", "bytes", "ours ms",
              "MP/s", "heap KiB", "ljpg ms", "MP/s", "heap KiB", "ratio");
  int status = 0;
  for (const std::string& name : names) {
    std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h)) {
      std::printf("%-16s not a JPEG\n", name.c_str());
      status = 1;
      continue;
    }
    const double mp = static_cast<double>(w) * h / 1e6;
    const double ours = median_seconds([&] { return our_coefficients(jpeg, mcu); }, 7);
    const double peer = median_seconds([&] { return libjpeg_coefficients(jpeg); }, 7);
    if (ours < 0 || peer < 0) {
      std::printf("%-16s decode failed (ours %s, libjpeg-turbo %s)\n", name.c_str(),
                  ours < 0 ? "failed" : "ok", peer < 0 ? "failed" : "ok");
      status = 1;
      continue;
    }
    const long long ho = zv::bench::peak_kib([&] { our_coefficients(jpeg, mcu); });
    const long long hp = zv::bench::peak_kib([&] { libjpeg_coefficients(jpeg); });
    std::printf("%-16s %10zu | %9.2f %9.1f %9lld | %9.2f %9.1f %9lld | %6.2f\n", name.c_str(),
                jpeg.size(), ours * 1e3, mp / ours, ho, peer * 1e3, mp / peer, hp, peer / ours);
  }
  std::printf("ratio = libjpeg-turbo time / ours (above 1: ours is faster)\n");
  return status;
}
