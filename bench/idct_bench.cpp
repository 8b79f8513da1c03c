// Accurate 8x8 IDCT: our kernels against libjpeg-turbo on the coefficient
// blocks of one 4:4:4 JPEG of the real-photo set (j12-444 unless named), one
// thread, median of 9 timed runs after a warm-up.
//
// libjpeg-turbo's SIMD IDCT is not callable on its own, so its figure is
// derived from two whole decodes of the same file to raw component planes
// (no colour conversion): the 1/1 decode runs the accurate IDCT on every
// block, the 1/8 decode does the same entropy decoding with a DC-only IDCT.
// Their time difference per block is what libjpeg-turbo spends on the 8x8
// transform and its output; our kernels are timed over the same blocks into
// planes of the same size. The exported C jpeg_idct_islow is timed as well.
//
// Usage: idct_bench [--photos DIR | --file F | --synthetic] [name]
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/photo_set.h"

#include "jpeg/decoder/blocks/idct_kernels.h"

// Exported by libjpeg, declared only in its internal headers. Its islow
// multiplier table holds MULTIPLIER values (short in SIMD builds).
extern "C" void jpeg_idct_islow(j_decompress_ptr cinfo, jpeg_component_info* compptr,
                                JCOEFPTR coef_block, JSAMPARRAY output_buf,
                                JDIMENSION output_col);
#if defined(WITH_SIMD)
using IslowMultiplier = short;
#else
using IslowMultiplier = int;
#endif

namespace {

using zv::bench::median_seconds;

// Reads the header of `jpeg` with libjpeg's default error handling.
void begin_decompress(jpeg_decompress_struct& d, jpeg_error_mgr& err,
                      const std::vector<uint8_t>& jpeg) {
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
}

struct Plane {
  int blocks_w = 0, blocks_h = 0;
  std::vector<int16_t> coefs;  // 64 per block, row-major blocks
  uint16_t quant[64] = {};
  std::vector<uint8_t> samples;
  std::vector<uint8_t*> rows;
};

std::vector<Plane> read_planes(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  begin_decompress(d, err, jpeg);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  std::vector<Plane> planes(static_cast<size_t>(d.num_components));
  for (int ci = 0; ci < d.num_components; ++ci) {
    jpeg_component_info* comp = &d.comp_info[ci];
    Plane& p = planes[static_cast<size_t>(ci)];
    p.blocks_w = static_cast<int>(comp->width_in_blocks);
    p.blocks_h = static_cast<int>(comp->height_in_blocks);
    for (int k = 0; k < 64; ++k) p.quant[k] = comp->quant_table->quantval[k];
    p.coefs.resize(static_cast<size_t>(p.blocks_w) * p.blocks_h * 64);
    for (int by = 0; by < p.blocks_h; ++by) {
      JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d),
                                                     arrays[ci], static_cast<JDIMENSION>(by), 1,
                                                     FALSE);
      std::copy(&row[0][0][0], &row[0][0][0] + p.blocks_w * 64,
                &p.coefs[static_cast<size_t>(by) * p.blocks_w * 64]);
    }
    p.samples.resize(static_cast<size_t>(p.blocks_w) * 8 * p.blocks_h * 8);
    for (int y = 0; y < p.blocks_h * 8; ++y)
      p.rows.push_back(&p.samples[static_cast<size_t>(y) * p.blocks_w * 8]);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return planes;
}

void run_kernel(std::vector<Plane>& planes, zv::jpeg::IdctKernel kernel) {
  for (Plane& p : planes) {
    const int16_t* block = p.coefs.data();
    for (int by = 0; by < p.blocks_h; ++by) {
      uint8_t** rows = &p.rows[static_cast<size_t>(by) * 8];
      for (int bx = 0; bx < p.blocks_w; ++bx, block += 64)
        kernel(p.quant, block, rows, static_cast<uint32_t>(bx * 8));
    }
  }
}

// Whole decode to raw component planes (no colour conversion or
// interleaving), at 1/denom.
double decode_seconds(const std::vector<uint8_t>& jpeg, int denom) {
  std::vector<uint8_t> planes[3];
  std::vector<JSAMPROW> rows[3];
  return median_seconds([&] {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    begin_decompress(d, err, jpeg);
    d.raw_data_out = TRUE;
    d.dct_method = JDCT_ISLOW;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned int>(denom);
    jpeg_start_decompress(&d);
    const int step = d.min_DCT_scaled_size;  // rows per call, 4:4:4
    const size_t width = (d.output_width + 7) & ~size_t{7};
    const size_t height = static_cast<size_t>(d.output_height) + step;
    JSAMPARRAY arrays[3];
    for (int ci = 0; ci < 3; ++ci) {
      planes[ci].resize(width * height);
      rows[ci].resize(height);
      for (size_t y = 0; y < height; ++y) rows[ci][y] = &planes[ci][y * width];
    }
    while (d.output_scanline < d.output_height) {
      for (int ci = 0; ci < 3; ++ci) arrays[ci] = &rows[ci][d.output_scanline];
      jpeg_read_raw_data(&d, arrays, static_cast<JDIMENSION>(step));
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  });
}

// libjpeg-turbo's exported C islow, called through a started decompressor
// whose clamp table and multiplier tables it needs.
double libjpeg_c_islow_seconds(const std::vector<uint8_t>& jpeg, std::vector<Plane>& planes) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  begin_decompress(d, err, jpeg);
  d.out_color_space = JCS_YCbCr;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  // Multipliers of the islow method: the quantisation values themselves.
  std::vector<std::vector<IslowMultiplier>> tables(planes.size());
  for (size_t ci = 0; ci < planes.size(); ++ci) {
    tables[ci].assign(planes[ci].quant, planes[ci].quant + 64);
  }
  std::vector<void*> saved(planes.size());
  for (size_t ci = 0; ci < planes.size(); ++ci) {
    saved[ci] = d.comp_info[ci].dct_table;
    d.comp_info[ci].dct_table = tables[ci].data();
  }
  const double t = median_seconds([&] {
    for (size_t ci = 0; ci < planes.size(); ++ci) {
      Plane& p = planes[ci];
      const int16_t* block = p.coefs.data();
      for (int by = 0; by < p.blocks_h; ++by) {
        JSAMPARRAY rows = &p.rows[static_cast<size_t>(by) * 8];
        for (int bx = 0; bx < p.blocks_w; ++bx, block += 64)
          jpeg_idct_islow(&d, &d.comp_info[ci], const_cast<JCOEFPTR>(block), rows,
                          static_cast<JDIMENSION>(bx * 8));
      }
    }
  });
  for (size_t ci = 0; ci < planes.size(); ++ci) d.comp_info[ci].dct_table = saved[ci];
  jpeg_abort_decompress(&d);
  jpeg_destroy_decompress(&d);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv, true);
  const char* name = argc > 1 ? argv[1] : "j12-444";
  const std::vector<uint8_t> jpeg = zv::bench::set_jpeg(in, name);
  uint32_t w = 0, h = 0;
  if (!zv::bench::jpeg_size(jpeg, &w, &h)) {
    std::printf("%s: not a JPEG\n", name);
    return 2;
  }
  std::vector<Plane> planes = read_planes(jpeg);
  if (planes.size() != 3 || planes[1].blocks_w != planes[0].blocks_w ||
      planes[1].blocks_h != planes[0].blocks_h) {
    std::printf("%s: idct_bench needs a three-component 4:4:4 file\n", name);
    return 2;
  }
  double blocks = 0;
  double dc_only = 0, upper_rows_zero = 0, right_cols_zero = 0;
  for (const Plane& p : planes) {
    blocks += static_cast<double>(p.blocks_w) * p.blocks_h;
    for (size_t b = 0; b < p.coefs.size(); b += 64) {
      bool ac = false, rows = false, cols = false;
      for (int k = 1; k < 64; ++k) {
        const bool nz = p.coefs[b + k] != 0;
        ac = ac || nz;
        rows = rows || (nz && k >= 32);
        cols = cols || (nz && k % 8 >= 4);
      }
      dc_only += !ac;
      upper_rows_zero += !rows;
      right_cols_zero += !cols;
    }
  }

  const double t_neon = median_seconds([&] { run_kernel(planes, zv::jpeg::idct_islow_neon); });
  const double t_c = median_seconds([&] { run_kernel(planes, zv::jpeg::idct_islow_c); });
  const double t_full = decode_seconds(jpeg, 1);
  const double t_eighth = decode_seconds(jpeg, 8);
  const double t_ljt_c = libjpeg_c_islow_seconds(jpeg, planes);
  const double t_ljt = t_full - t_eighth;

  std::printf("idct_bench: %s %ux%u, %s, %.0f blocks, one thread, median of 9; load %.1f\n",
              in.file.empty() ? name : in.file.c_str(), w, h, zv::bench::describe(in).c_str(),
              blocks, zv::bench::load_average());
  std::printf("  blocks: %.0f%% DC only, %.0f%% rows 4-7 zero, %.0f%% columns 4-7 zero\n",
              100 * dc_only / blocks, 100 * upper_rows_zero / blocks, 100 * right_cols_zero / blocks);
  auto line = [&](const char* name, double t) {
    std::printf("  %-44s %8.2f ms  %7.2f Mblocks/s  %7.0f Msamples/s\n", name, t * 1e3,
                blocks / t / 1e6, blocks * 64 / t / 1e6);
  };
  line("ours idct_islow_neon", t_neon);
  line("ours idct_islow_c (scalar twin)", t_c);
  line("libjpeg-turbo SIMD islow (1/1 - 1/8 decode)", t_ljt);
  line("libjpeg-turbo C jpeg_idct_islow", t_ljt_c);
  std::printf("  libjpeg-turbo decode 1/1 %.2f ms, 1/8 %.2f ms\n", t_full * 1e3, t_eighth * 1e3);
  std::printf("  ratio ours NEON / libjpeg-turbo SIMD: %.2f\n", t_ljt / t_neon);
  std::printf("  heap: the kernels allocate nothing; coefficients and planes %.1f MB, shared\n",
              blocks * 64 * 3 / 1e6);
  return 0;
}
