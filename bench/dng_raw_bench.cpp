// DNG raw stages against LibRaw on DNGs made from the real-photo set: the
// 12 and 48 MP photographs mosaicked into RGGB, 12- and 14-bit samples in
// 16-bit containers, uncompressed and Deflate (predictor 2), built by the
// test builder. Two stages, ours and LibRaw's alternating after a warm-up:
//   read + linearise   ours: raw read, then linearisation (one thread, and
//                      the four quadrant threads); LibRaw: open_buffer,
//                      unpack, raw2image and subtract_black.
//   linearise pass     the same linearisation alone (one thread, four),
//                      the 4t/1t column being the quadrant runner's gain.
//   demosaic           ours: bilinear on the linearised mosaic (one thread,
//                      four); LibRaw: dcraw_process with user_qual 0 (its
//                      scaling and bilinear interpolation) after unpack.
// LibRaw runs with one OpenMP thread. Its 0.20 package cannot read Deflate
// DNGs (no zlib), so those rows time ours only.
//
//   dng_raw_bench [--photos DIR | --synthetic] [RUNS] [12|48]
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
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_ifd.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "tests/common/dng_ifd_walk.h"
#include "tests/common/dng_raw_builder.h"

namespace {

using namespace zv::dng;
using zv::test::TiffFile;

using zv::bench::alternate;
using zv::bench::Timing;

// The decoder owns the IFD that `ifd` points to, so the pointer is good only while `decoder`
// lives. Moving a Parsed is fine: the decoder stays at its heap address and only its unique_ptr
// moves.
struct Parsed {
  std::unique_ptr<ZorviDngDecoder> decoder;
  ZorviDngIFD* ifd = nullptr;
};

// Walks just the first IFD recorded by the builder and makes it entry 0, the main one. The decoder
// reads straight from `file.bytes`, so the file must outlive the returned Parsed and its bytes
// must not be reallocated meanwhile.
Parsed parse(TiffFile& file) {
  Parsed p;
  p.decoder = std::make_unique<ZorviDngDecoder>(reinterpret_cast<char*>(file.bytes.data()),
                                                static_cast<unsigned>(file.bytes.size()));
  p.ifd = &p.decoder->ifds.emplace_back().make();
  p.decoder->mainIndex = 0;
  zv::test::walk_ifd(*p.decoder->stream, file.ifd_offsets.front().second, 0, {p.ifd, nullptr, nullptr});
  p.ifd->postParse();
  return p;
}

// Read + linearise with our stages; `threaded` picks the quadrant runner.
bool our_linearize(TiffFile& file, bool threaded, ZorviDngImage** out) {
  // Parsing is repeated on every call, so its cost, like that of allocating both stage images,
  // belongs to the measured stage.
  Parsed p = parse(file);
  ZorviDngDecoder& d = *p.decoder;
  const ZorviDngIFD& ifd = *p.ifd;
  const ZorviDngRect bounds(0, 0, static_cast<int32_t>(ifd.imageLength), static_cast<int32_t>(ifd.imageWidth));
  ZorviDngImage stage1(bounds, 1, ifd.getPixelType());
  ifd.readImage(*d.stream, stage1);
  ZorviDngLinearizationInfo lin;
  lin.parse(*d.stream, ifd);
  ZorviDngImage* stage2 = new ZorviDngImage(bounds, 1, kTagTypeShort);
  // linearizePlane is called on its own, while the one-thread path has to call
  // prepareLinearizePlane before performLinearizePlane and covers the whole plane on the calling
  // thread.
  if (threaded) {
    lin.linearizePlane(d, stage1, *stage2, 0);
  } else {
    lin.prepareLinearizePlane(d, stage1, *stage2, 0);
    lin.performLinearizePlane(d, stage1, *stage2, 0);
  }
  // With `out` set, the caller takes ownership of the image and must delete it; timed runs pass
  // null and the result is freed here.
  if (out != nullptr) {
    *out = stage2;
  } else {
    delete stage2;
  }
  return true;
}

// The linearisation pass alone over a read stage-1 image.
struct LinearizePass {
  // Declared first so that it is initialised before the constructor body uses it and destroyed
  // last, after the images and `lin` that were set up from its decoder.
  Parsed p;
  std::unique_ptr<ZorviDngImage> stage1, stage2;
  ZorviDngLinearizationInfo lin;
  // Reading, parsing and preparing happen once here, which keeps them out of run(). Each run then
  // reads the same stage1 and writes into the same stage2, so no image is allocated in between.
  explicit LinearizePass(TiffFile& file) : p(parse(file)) {
    const ZorviDngIFD& ifd = *p.ifd;
    const ZorviDngRect bounds(0, 0, static_cast<int32_t>(ifd.imageLength), static_cast<int32_t>(ifd.imageWidth));
    stage1 = std::make_unique<ZorviDngImage>(bounds, 1, ifd.getPixelType());
    ifd.readImage(*p.decoder->stream, *stage1);
    stage2 = std::make_unique<ZorviDngImage>(bounds, 1, kTagTypeShort);
    lin.parse(*p.decoder->stream, ifd);
    lin.prepareLinearizePlane(*p.decoder, *stage1, *stage2, 0);
  }
  bool run(bool threaded) {
    // The `|| true` drops linearizePlane's result, so the threaded variant reports success
    // whatever it returns; the one-thread variant passes its result on.
    if (threaded) return lin.linearizePlane(*p.decoder, *stage1, *stage2, 0) || true;
    return lin.performLinearizePlane(*p.decoder, *stage1, *stage2, 0);
  }
};

// Needs no file: the decoder is default-constructed and the mosaic description is filled in by
// hand to match the RGGB samples. The three-plane output is allocated on every call and discarded.
bool our_demosaic(const ZorviDngImage& stage2, bool threaded) {
  ZorviDngDecoder d;
  ZorviDngMosaicInfo info;
  info.cfaPatternSize = ZorviDngPoint(2, 2);
  const uint8_t rggb[4] = {0, 1, 1, 2};
  // Row is i / 2 and column i % 2, so i = 2 sets [1][0] to 1 (green) and i = 3 sets [1][1] to 2
  // (blue), giving rows R G and G B.
  for (int i = 0; i < 4; ++i) info.cfaPattern[i / 2][i % 2] = rggb[i];
  info.colorPlanes = 3;
  // Identity mapping: colour code p goes to output plane p.
  for (uint8_t p = 0; p < 3; ++p) info.cfaPlaneColor[p] = p;
  ZorviDngImage stage3(stage2.bounds, 3, kTagTypeShort);
  if (threaded) {
    info.interpolate(d, stage2, stage3, ZorviDngPoint(1, 1), 0, nullptr);
  } else {
    // The one-thread variant builds the interpolator itself from stage2's row and column steps and
    // runs it over the full bounds in a single call.
    auto bilinear = std::make_unique<ZorviDngBilinearInterpolator>(info, stage2.buffer->rowStep, stage2.buffer->colStep);
    bilinear->interpolate(d, stage2, stage3, stage3.bounds);
  }
  return true;
}

// The order matters: raw2image fills the image array from the unpacked data, and subtract_black
// then works on that array. The && chain stops at the first failure, and the handle is closed
// either way.
bool libraw_linearize(const TiffFile& file) {
  libraw_data_t* lr = libraw_init(0);
  bool ok = libraw_open_buffer(lr, const_cast<uint8_t*>(file.bytes.data()), file.bytes.size()) == LIBRAW_SUCCESS &&
            libraw_unpack(lr) == LIBRAW_SUCCESS && libraw_raw2image(lr) == LIBRAW_SUCCESS;
  if (ok) libraw_subtract_black(lr);
  libraw_close(lr);
  return ok;
}

// LibRaw's demosaic stage on an unpacked file (dcraw_process only).
struct LibRawDemosaic {
  libraw_data_t* lr = nullptr;
  // Records whether open and unpack succeeded; run() returns false without touching LibRaw's
  // processing if they did not.
  bool ok = false;
  explicit LibRawDemosaic(const TiffFile& file) {
    lr = libraw_init(0);
    libraw_output_params_t& p = lr->params;
    p.user_qual = 0;
    // Unit multipliers, raw output colour, linear gamma and no auto-brightening keep white
    // balance, colour conversion and tone changes from adding to the demosaic being compared.
    for (float& m : p.user_mul) m = 1.0f;
    p.output_color = 0;
    p.output_bps = 16;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    ok = libraw_open_buffer(lr, const_cast<uint8_t*>(file.bytes.data()), file.bytes.size()) == LIBRAW_SUCCESS &&
         libraw_unpack(lr) == LIBRAW_SUCCESS;
  }
  ~LibRawDemosaic() { libraw_close(lr); }
  // Can be repeated after a single unpack, because dcraw_process rebuilds its working image from
  // the kept raw data.
  bool run() { return ok && libraw_dcraw_process(lr) == LIBRAW_SUCCESS; }
};

// Expects t[0] as one thread, t[1] as four and, optionally, t[2] as LibRaw. Without a peer its
// speed prints as -1 and its ratios as 0. For 12 MP, medians of 0.1 s and 0.04 s give 120 and 300
// MP/s and a 4t/1t of 2.50x. Our heap column comes from the one-thread run.
void print_row(const char* stage, const char* what, double mp, const std::vector<Timing>& t) {
  const auto mps = [&](const Timing& x) {
    const double s = zv::bench::median_of(x.seconds);
    return s > 0 ? mp / s : -1.0;
  };
  const double one = mps(t[0]), four = mps(t[1]);
  const double peer = t.size() > 2 && !t[2].seconds.empty() ? mps(t[2]) : -1.0;
  std::printf("%-18s %-28s %9.1f %9.1f %9.1f   %6.2fx %6.2fx   %5.2fx   %8lld %8lld\n", stage, what, one, four, peer,
              peer > 0 ? one / peer : 0.0, peer > 0 ? four / peer : 0.0, four / one, t[0].peakKib / 1024,
              t.size() > 2 ? t[2].peakKib / 1024 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  // Looks the function up at run time, so the benchmark need not link OpenMP itself; if no OpenMP
  // runtime is loaded the lookup gives null and the call is skipped.
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set_threads(1);
  std::printf("DNG raw stages, %s, %d timed runs (median), MP/s; ratios ours / LibRaw; peak heap in MiB\n",
              zv::bench::describe(in).c_str(), runs);
  std::printf("%-18s %-28s %9s %9s %9s   %7s %7s   %6s   %8s %8s\n", "stage", "file", "ours 1t", "ours 4t", "LibRaw",
              "1t/LR", "4t/LR", "4t/1t", "heap us", "heap LR");
  for (int mpx : {12, 48}) {
    if (only != 0 && only != mpx) continue;
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = zv::bench::source_rgb(in, mpx, &w, &h);
    const double mp = static_cast<double>(w) * h / 1e6;
    for (uint32_t bits : {12u, 14u}) {
      const std::vector<uint16_t> mosaic = zv::test::mosaic_rggb(rgb.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits);
      const zv::test::RawSamples samples(mosaic.begin(), mosaic.end());
      for (uint32_t compression : {1u, 8u}) {
        zv::test::RawLayout l;
        l.width = static_cast<uint32_t>(w);
        l.height = static_cast<uint32_t>(h);
        l.compression = compression;
        l.predictor = compression == 8 ? 2 : 1;
        l.rowsPerStrip = compression == 8 ? 256 : 0;
        zv::test::RawDescription raw;
        // Black is 1/64 of the sample range: 64 for 12 bits and 256 for 14, with white at 4095 and
        // 16383.
        raw.blackLevel = {1u << (bits - 6)};
        raw.whiteLevel = {(1u << bits) - 1};
        TiffFile file = zv::test::build_raw_dng(l, samples, raw);
        const std::string name = std::to_string(mpx) + " MP, " + std::to_string(bits) + "-bit, " +
                                 (compression == 8 ? "Deflate" : "uncompressed");
        std::vector<std::function<bool()>> lin = {[&] { return our_linearize(file, false, nullptr); },
                                                  [&] { return our_linearize(file, true, nullptr); }};
        // Deflate rows therefore have two timings, which print_row shows as a missing peer.
        if (compression == 1) lin.push_back([&] { return libraw_linearize(file); });
        print_row("read + linearise", name.c_str(), mp, alternate(lin, runs));
        // The later stages start from samples already read, which are the same for both
        // compressions, so they run once per bit depth.
        if (compression != 1) continue;
        {
          // The inner scope frees this pass's two images before the demosaic stage allocates its
          // own.
          LinearizePass pass(file);
          print_row("linearise pass", name.c_str(), mp,
                    alternate({[&] { return pass.run(false); }, [&] { return pass.run(true); }}, runs));
        }
        ZorviDngImage* stage2 = nullptr;
        our_linearize(file, true, &stage2);
        LibRawDemosaic peer(file);
        // The bodies capture stage2 and peer by reference, so both must stay alive until alternate
        // returns; stage2 is deleted only after that.
        std::vector<std::function<bool()>> dem = {[&] { return our_demosaic(*stage2, false); },
                                                  [&] { return our_demosaic(*stage2, true); },
                                                  [&] { return peer.run(); }};
        print_row("demosaic", name.c_str(), mp, alternate(dem, runs));
        delete stage2;
      }
    }
  }
  std::printf("load average after the runs: %.2f\n", zv::bench::load_average());
  return 0;
}
