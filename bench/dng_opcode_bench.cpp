// DNG opcodes on the 48 MP photograph of the real-photo set as a 16-bit
// stage image (RGB, three planes; or one plane of its luma): a builder-made
// opcode list of a gain map, a rectilinear warp and a radial vignette, as a
// lens profile writes them into opcode list 3. Each opcode and the whole
// list run on the four quadrant threads and on the calling thread alone,
// alternating after a warm-up, each run on a fresh copy of the image (the
// copy is not timed). No peer library applies DNG opcode lists (LibRaw
// ignores them), so the comparison is four threads against one; the outputs
// of both are checked to be equal.
//
//   dng_opcode_bench [--photos DIR | --synthetic] [RUNS] [PLANES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "dng/dng_decoder.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode.h"
#include "dng/dng_stream.h"
#include "tests/common/dng_opcode_builder.h"
#include "tests/common/dng_opcode_runs.h"

namespace {

using namespace zv::dng;
using namespace zv::test;

std::unique_ptr<ZorviDngImage> stage_image(const std::vector<uint8_t>& rgb, int w, int h, uint32_t planes) {
  auto img = std::make_unique<ZorviDngImage>(ZorviDngRect(0, 0, h, w), planes, kTagTypeShort);
  uint16_t* out = reinterpret_cast<uint16_t*>(img->data.data());
  const size_t pixels = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &rgb[3 * i];
    if (planes == 3) {
      for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<uint16_t>(p[c] * 257);
    } else {
      out[i] = static_cast<uint16_t>((2 * p[0] + 5 * p[1] + p[2]) / 8 * 257);
    }
  }
  return img;
}

// A lens profile's list: a smooth 17 x 23 gain grid, a barrel distortion
// with a little tangential term, and a vignette.
OpcodeBytes lens_list(uint32_t planes) {
  GainGrid g;
  g.rows = 17, g.cols = 23, g.planes = 1;
  g.spacingV = 1.0 / 16, g.spacingH = 1.0 / 22;
  for (uint32_t i = 0; i < g.rows; ++i)
    for (uint32_t j = 0; j < g.cols; ++j) {
      const double dv = i / 16.0 - 0.5, dh = j / 22.0 - 0.5;
      g.gains.push_back(static_cast<float>(1.0 + 0.8 * (dv * dv + dh * dh)));
    }
  OpcodeArea all;
  all.planes = planes;
  RectilinearSet lens;
  lens.kr[0] = 1.0, lens.kr[1] = -0.021, lens.kr[2] = 0.0042, lens.kr[3] = -0.0003;
  lens.kt[0] = 0.0004, lens.kt[1] = -0.0002;
  return OpcodeListBuilder()
      .add(kOpcodeGainMap, gain_map_params(all, g))
      .add(kOpcodeWarpRectilinear, warp_rectilinear_params({lens}, 0.502, 0.497))
      .add(kOpcodeFixVignetteRadial, vignette_params({0.35, -0.12, 0.04, 0, 0}, 0.502, 0.497))
      .build();
}

struct Timing {
  std::vector<double> seconds;
  long long peakKib = 0;
};

using Body = std::function<void(ZorviDngImage&)>;

// Warm-up (with its peak heap), then `runs` rounds alternating between the
// bodies, each on a fresh copy of `src` (not timed). `outputs` gets each
// body's last image.
std::vector<Timing> alternate(const ZorviDngImage& src, const std::vector<Body>& bodies, int runs,
                              std::vector<std::unique_ptr<ZorviDngImage>>* outputs) {
  std::vector<Timing> t(bodies.size());
  outputs->clear();
  const auto fresh = [&] {
    auto img = std::make_unique<ZorviDngImage>(src.bounds, src.planes, src.pixelType);
    std::memcpy(img->data.data(), src.data.data(), src.dataSize);
    return img;
  };
  for (size_t i = 0; i < bodies.size(); ++i) {
    auto img = fresh();
    t[i].peakKib = zv::bench::peak_kib([&] { bodies[i](*img); });
    outputs->push_back(std::move(img));
  }
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      auto img = fresh();
      const auto start = std::chrono::steady_clock::now();
      bodies[i](*img);
      t[i].seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return t;
}

bool same(const ZorviDngImage& a, const ZorviDngImage& b) {
  return a.bounds == b.bounds && a.planes == b.planes &&
         std::memcmp(a.data.data(), b.data.data(),
                     static_cast<size_t>(a.bounds.getHeight()) * a.bounds.getWidth() * a.planes * 2) == 0;
}

void print_row(const char* what, double mp, const std::vector<Timing>& t, bool equal) {
  const double one = zv::bench::median_of(t[0].seconds), four = zv::bench::median_of(t[1].seconds);
  std::printf("%-22s %9.1f %9.1f %8.1f %8.1f   %5.2fx   %8lld %8lld   %s\n", what, mp / one, mp / four, one * 1e3,
              four * 1e3, one / four, t[0].peakKib / 1024, t[1].peakKib / 1024, equal ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const uint32_t planes = argc > 2 && std::atoi(argv[2]) == 1 ? 1 : 3;
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = zv::bench::source_rgb(in, 48, &w, &h);
  const double mp = static_cast<double>(w) * h / 1e6;
  const auto src = stage_image(rgb, w, h, planes);

  const OpcodeBytes bytes = lens_list(planes);
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  ZorviDngDecoder d;
  d.imageBounds = src->bounds;
  ZorviDngStream stream(reinterpret_cast<char*>(file.data()), static_cast<uint32_t>(file.size()));
  ZorviDngOpcodeList list(3);
  list.parse(d, stream, static_cast<uint32_t>(file.size()), 0);

  std::printf("DNG opcodes, %s: %d x %d, 16-bit, %u plane%s; %d timed runs (median); MP/s and ms per run; "
              "peak heap in MiB\n",
              zv::bench::describe(in).c_str(), w, h, planes, planes == 1 ? "" : "s", runs);
  std::printf("%-22s %9s %9s %8s %8s   %6s   %8s %8s   %s\n", "opcode", "1t MP/s", "4t MP/s", "1t ms", "4t ms", "4t/1t",
              "heap 1t", "heap 4t", "equal");
  const char* names[] = {"GainMap", "WarpRectilinear", "FixVignetteRadial"};
  std::vector<std::unique_ptr<ZorviDngImage>> outputs;
  for (size_t i = 0; i < list.opcodes.size(); ++i) {
    ZorviDngOpcode& op = *list.opcodes[i];
    const std::vector<Body> bodies = {[&](ZorviDngImage& img) { apply_on_one_thread(op, d, img); },
                                      [&](ZorviDngImage& img) { op.doApply(d, &img); }};
    const std::vector<Timing> t = alternate(*src, bodies, runs, &outputs);
    print_row(names[i], mp, t, same(*outputs[0], *outputs[1]));
  }
  const std::vector<Body> whole = {[&](ZorviDngImage& img) {
                                     for (auto& op : list.opcodes) apply_on_one_thread(*op, d, img);
                                   },
                                   [&](ZorviDngImage& img) { list.doApply(d, &img); }};
  const std::vector<Timing> t = alternate(*src, whole, runs, &outputs);
  print_row("the list", mp, t, same(*outputs[0], *outputs[1]));
  std::printf("load average after the runs: %.2f\n", zv::bench::load_average());
  return 0;
}
