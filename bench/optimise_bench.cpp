// Optimised-table and progressive encode benchmark against libjpeg-turbo:
// the 12 MP photo of the real-photo set as RGBA8888, 4:2:0, quality 90,
// one thread.
//
// Ours: ZORVIKIVO_EncodeJpegToBuffer with optimize_huffman (statistics pass
// and encode) and with progressive (first pass and every scan counted, then
// written), into an output block made beforehand, large enough that neither
// grows it. libjpeg-turbo: the libjpeg API from JCS_EXT_RGBA, accurate
// integer DCT, 2x2 luma sampling, optimize_coding, and for progressive
// jpeg_simple_progression, into a memory destination of the same size. Each
// pair runs alternately after a warm-up; medians in MP/s, the ratio, and the
// peak heap of one call besides input and output.
//
// Then the statistics pass alone, on one thread (ivo_get_scanning_huffman)
// and on four strip threads (ivo_multi_scanning_huffman); and the file sizes:
// ours, libjpeg-turbo's own encode, and libjpeg-turbo's transcode of our
// standard-table file (the same coefficients) with optimize_coding and with
// jpeg_simple_progression.
//
// Usage: optimise_bench [--photos DIR | --synthetic] [runs]
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace {

using Clock = std::chrono::steady_clock;

struct JumpError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<JumpError*>(c->err)->jump, 1); }

// libjpeg-turbo's encode of RGBA pixels into `block` (malloc'd, may grow);
// the JPEG length, 0 on failure.
unsigned long peer_encode(const uint8_t* rgba, int w, int h, bool progressive, unsigned char** block,
                          unsigned long capacity) {
  jpeg_compress_struct c;
  JumpError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return 0;
  }
  jpeg_create_compress(&c);
  unsigned long size = capacity;
  jpeg_mem_dest(&c, block, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.dct_method = JDCT_ISLOW;
  c.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(w) * 4;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return size;
}

// libjpeg-turbo's lossless re-coding of a JPEG with optimised tables,
// optionally progressive, with the restart interval given: its length, 0 on
// failure.
unsigned long peer_transcode(const uint8_t* jpeg, size_t n, bool progressive, unsigned int restart_interval) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  JumpError ed, ec;
  d.err = jpeg_std_error(&ed.pub);
  ed.pub.error_exit = on_error;
  c.err = jpeg_std_error(&ec.pub);
  ec.pub.error_exit = on_error;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  if (setjmp(ed.jump) || setjmp(ec.jump)) {
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::free(out);
    return 0;
  }
  jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(n));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  jpeg_mem_dest(&c, &out, &size);
  jpeg_copy_critical_parameters(&d, &c);
  if (progressive) jpeg_simple_progression(&c);
  c.optimize_coding = TRUE;
  c.restart_interval = restart_interval;
  jpeg_write_coefficients(&c, coefs);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  std::free(out);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = zv::bench::source_rgba(in, 12, &w, &h);
  const double mp = static_cast<double>(w) * h / 1e6;
  std::printf("Optimised and progressive JPEG encode, 12MP RGBA 4:2:0, q90, one thread, %s, median of %d; load %.1f\n",
              zv::bench::describe(in).c_str(), runs, zv::bench::load_average());

  const size_t capacity = static_cast<size_t>(w) * h * 4 + (1u << 20);
  auto* ours = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity));
  auto* peer = static_cast<unsigned char*>(std::malloc(capacity));
  JpegEncParam param{};
  param.width = static_cast<uint32_t>(w);
  param.height = h;
  param.color_format = 7;
  param.packed_input = const_cast<uint8_t*>(rgba.data());
  int32_t our_size = 0;
  unsigned long peer_size = 0;
  auto run_ours = [&](bool optimise, bool progressive) {
    JpegEncParam p = param;
    p.optimize_huffman = optimise ? 1 : 0;
    p.progressive = progressive ? 1 : 0;
    our_size = static_cast<int32_t>(capacity);
    return ZORVIKIVO_EncodeJpegToBuffer(&p, &ours, &our_size, 90) == 1;
  };
  auto run_peer = [&](bool progressive) {
    peer_size = peer_encode(rgba.data(), w, h, progressive, &peer, capacity);
    return peer_size != 0;
  };

  std::printf("%-12s | %9s %9s | %9s %9s | %6s\n", "encode", "ours MP/s", "heap KiB", "tj MP/s", "heap KiB",
              "ours/tj");
  std::vector<uint8_t> standard;
  if (run_ours(false, false)) standard.assign(ours, ours + our_size);
  size_t sizes[2][2] = {};  // [progressive][ours, peer]
  for (const bool progressive : {false, true}) {
    bool ok = run_ours(!progressive, progressive) && run_peer(progressive);
    std::vector<double> t_ours, t_peer;
    for (int i = 0; i < runs && ok; ++i) {
      auto start = Clock::now();
      ok = run_ours(!progressive, progressive);
      t_ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
      ok = ok && run_peer(progressive);
      t_peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const char* name = progressive ? "progressive" : "optimised";
    if (!ok) {
      std::printf("%-12s | encode failed\n", name);
      continue;
    }
    sizes[progressive][0] = static_cast<size_t>(our_size);
    sizes[progressive][1] = peer_size;
    const double m_ours = mp / zv::bench::median_of(t_ours), m_peer = mp / zv::bench::median_of(t_peer);
    const long long h_ours = zv::bench::peak_kib([&] { return run_ours(!progressive, progressive); });
    const long long h_peer = zv::bench::peak_kib([&] { return run_peer(progressive); });
    std::printf("%-12s | %9.1f %9lld | %9.1f %9lld | %6.2f\n", name, m_ours, h_ours, m_peer, h_peer,
                m_ours / m_peer);
    std::fflush(stdout);
  }

  // The statistics pass alone: one thread, then four strip threads.
  HuffSpecArea area{};
  area.quality = 90;
  auto count_one = [&] {
    JpegEncParam p = param;
    return ivo_get_scanning_huffman(&p, 90, &area) == 1;
  };
  auto count_four = [&] {
    JpegEncParam p = param;
    return ivo_multi_scanning_huffman(&p, 90, &area) == 1;
  };
  bool ok = count_one() && count_four();
  std::vector<double> t_one, t_four;
  for (int i = 0; i < runs && ok; ++i) {
    auto start = Clock::now();
    ok = count_one();
    t_one.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    ok = ok && count_four();
    t_four.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (ok) {
    const double m_one = mp / zv::bench::median_of(t_one), m_four = mp / zv::bench::median_of(t_four);
    std::printf("statistics pass: one thread %.1f MP/s, four strip threads %.1f MP/s (%.2fx)\n", m_one, m_four,
                m_four / m_one);
  }

  if (!standard.empty()) {
    // Our baseline files restart every MCU row (DRI); progressive ones never.
    unsigned int interval = 0;
    for (size_t i = 2; i + 5 < standard.size() && standard[i] == 0xFF && standard[i + 1] != 0xDA;) {
      if (standard[i + 1] == 0xDD) interval = static_cast<unsigned int>(standard[i + 4] << 8 | standard[i + 5]);
      i += 2 + static_cast<size_t>(standard[i + 2] << 8 | standard[i + 3]);
    }
    const unsigned long same_opt = peer_transcode(standard.data(), standard.size(), false, interval);
    const unsigned long same_prog = peer_transcode(standard.data(), standard.size(), true, 0);
    std::printf("bytes        | %10s | %10s | %16s\n", "ours", "tj encode", "tj same coefs");
    std::printf("standard     | %10zu |            |\n", standard.size());
    std::printf("optimised    | %10zu | %10zu | %16lu\n", sizes[0][0], sizes[0][1], same_opt);
    std::printf("progressive  | %10zu | %10zu | %16lu\n", sizes[1][0], sizes[1][1], same_prog);
  }
  std::printf("tj = libjpeg-turbo (libjpeg API, optimize_coding; jpeg_simple_progression for progressive);\n"
              "same coefs = its transcode of our standard-table file; load at end %.1f\n",
              zv::bench::load_average());
  ZORVIKIVO_OsFree(ours);
  std::free(peer);
  return 0;
}
