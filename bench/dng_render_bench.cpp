// The whole DNG decode to 8-bit RGBA against LibRaw on DNGs made from the
// real-photo set (12 and 48 MP photographs mosaicked into RGGB, 14-bit
// samples, uncompressed), ours and LibRaw's alternating after a warm-up:
//   whole decode   ours: ZorviDngDecoder::decode into an RGBA buffer of the
//                  crop; LibRaw: open_buffer, unpack, dcraw_process with
//                  bilinear demosaic (user_qual 0), dcraw_make_mem_image.
//   region 1024    ours: a 1024 x 1024 region in the middle, decoded by a
//                  temporary decoder over the kept decoder's raw image (the
//                  kept decoder's one raw read is not timed); against
//                  LibRaw's whole decode.
//   preview        ours: the raw image rendered reduced to 1024 pixels
//                  wide, the preview path of files without an embedded
//                  preview (these files have none).
// LibRaw runs with one OpenMP thread; ours uses its four quadrant threads.
//
//   dng_render_bench [--photos DIR | --synthetic] [RUNS] [12|48]
#include <dlfcn.h>
#include <libraw/libraw.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate_runs.h"
#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "tests/common/dng_raw_builder.h"

namespace {

using namespace zv::dng;
using zv::test::TiffFile;

using zv::bench::alternate;
using zv::bench::Timing;

decInfo zeroed() {
  decInfo info;
  std::memset(&info, 0, sizeof info);
  return info;
}

bool our_whole(TiffFile& file, int w, int h, std::vector<uint8_t>& out) {
  ZorviDngDecoder d(reinterpret_cast<char*>(file.bytes.data()), static_cast<unsigned>(file.bytes.size()));
  decInfo info = zeroed();
  info.width = w;
  info.height = h;
  out.resize(static_cast<size_t>(w) * h * 4);
  return dng_guarded_call([&] { return d.decode(out.data(), &info) ? 1 : 0; }) == 1;
}

bool libraw_whole(const TiffFile& file) {
  libraw_data_t* lr = libraw_init(0);
  lr->params.user_qual = 0;
  bool ok = libraw_open_buffer(lr, const_cast<uint8_t*>(file.bytes.data()), file.bytes.size()) == LIBRAW_SUCCESS &&
            libraw_unpack(lr) == LIBRAW_SUCCESS && libraw_dcraw_process(lr) == LIBRAW_SUCCESS;
  if (ok) {
    int err = 0;
    libraw_processed_image_t* img = libraw_dcraw_make_mem_image(lr, &err);
    ok = img != nullptr;
    libraw_dcraw_clear_mem(img);
  }
  libraw_close(lr);
  return ok;
}

void print_row(const char* stage, const char* what, double mp, const Timing& ours, const Timing* peer) {
  const double s = zv::bench::median_of(ours.seconds);
  const double ps = peer != nullptr ? zv::bench::median_of(peer->seconds) : -1;
  std::printf("%-14s %-22s %9.1f %10.1f %9.1f %9.1f   %7.2fx   %8lld %8lld\n", stage, what, s > 0 ? mp / s : -1.0,
              s * 1000, ps > 0 ? mp / ps : -1.0, ps * 1000, ps > 0 && s > 0 ? ps / s : 0.0, ours.peakKib / 1024,
              peer != nullptr ? peer->peakKib / 1024 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set_threads(1);
  std::printf("DNG decode to RGBA, %s, %d timed runs (median); MP/s of the image, ms; speed-up = LibRaw time / ours;"
              " peak heap in MiB\n",
              zv::bench::describe(in).c_str(), runs);
  std::printf("%-14s %-22s %9s %10s %9s %9s   %8s   %8s %8s\n", "stage", "file", "ours MP/s", "ours ms", "LR MP/s",
              "LR ms", "speed-up", "heap us", "heap LR");
  for (int mpx : {12, 48}) {
    if (only != 0 && only != mpx) continue;
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = zv::bench::source_rgb(in, mpx, &w, &h);
    const double mp = static_cast<double>(w) * h / 1e6;
    const std::vector<uint16_t> mosaic =
        zv::test::mosaic_rggb(rgb.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), 14);
    const zv::test::RawSamples samples(mosaic.begin(), mosaic.end());
    zv::test::RawLayout l;
    l.width = static_cast<uint32_t>(w);
    l.height = static_cast<uint32_t>(h);
    zv::test::RawDescription raw;
    raw.blackLevel = {256};
    raw.whiteLevel = {16383};
    TiffFile file = zv::test::build_raw_dng(l, samples, raw);
    const std::string name = std::to_string(mpx) + " MP, 14-bit";
    std::vector<uint8_t> out;
    const auto whole = alternate({[&] { return our_whole(file, w, h, out); }, [&] { return libraw_whole(file); }}, runs);
    print_row("whole decode", name.c_str(), mp, whole[0], &whole[1]);

    ZorviDngDecoder kept(reinterpret_cast<char*>(file.bytes.data()), static_cast<unsigned>(file.bytes.size()));
    decInfo parsed = zeroed();
    if (dng_guarded_call([&] { return kept.parseSize_for_RD(&parsed); }) != 1) return 1;
    std::vector<uint8_t> region(1024 * 1024 * 4);
    auto our_region = [&] {
      ZorviDngDecoder temp(reinterpret_cast<char*>(file.bytes.data()), static_cast<unsigned>(file.bytes.size()));
      DngRegionImageLoan loan(kept, temp);
      decInfo info = zeroed();
      info.rd_t = h / 2 - 512;
      info.rd_l = w / 2 - 512;
      info.rd_b = info.rd_t + 1024;
      info.rd_r = info.rd_l + 1024;
      info.width = info.height = 1024;
      return dng_guarded_call([&] { return temp.decode_for_RD(region.data(), &info) ? 1 : 0; }) == 1;
    };
    const auto reg = alternate({our_region}, runs);
    print_row("region 1024", name.c_str(), 1.048576, reg[0], &whole[1]);

    std::vector<uint8_t> preview(1024 * 768 * 4);
    auto our_preview = [&] {
      ZorviDngDecoder d(reinterpret_cast<char*>(file.bytes.data()), static_cast<unsigned>(file.bytes.size()));
      const unsigned pw = 1024, ph = static_cast<unsigned>(1024.0 * h / w);
      preview.resize(static_cast<size_t>(pw) * ph * 4);
      // These files hold no preview IFD: the reduced render that the preview
      // path falls back to, run directly.
      int ok = dng_guarded_call([&] {
        if (!d.parse()) return 0;
        d.postParse();
        d.parse_negative();
        d.postParse_negative();
        decInfo info = zeroed();
        info.targetSize = static_cast<int32_t>(pw);
        info.previewWidth = static_cast<int32_t>(pw);
        info.previewHeight = static_cast<int32_t>(ph);
        d.decInfo = &info;
        const bool done = d.decodePreview(&info);
        d.decInfo = nullptr;
        return done ? 1 : 0;
      });
      return ok == 1;
    };
    const auto pv = alternate({our_preview}, runs);
    print_row("preview", name.c_str(), 1024.0 * (1024.0 * h / w) / 1e6, pv[0], nullptr);
  }
  std::printf("load average after the runs: %.2f\n", zv::bench::load_average());
  return 0;
}
