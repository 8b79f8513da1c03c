// ICC conversion benchmark: the 12 MP photo of the benchmark set as an RGBA
// image, converted from a Display P3 profile (built here with Little CMS) to
// sRGB. Ours: TransformICCRegionImage through a record made once, and
// TransformICCImage (profile and transform set up in the call). Peers: a
// direct Little CMS transform of the same buffer, RGBA with the alpha copied
// (cmsFLAGS_COPY_ALPHA), and the three-byte line-stride form our calls use.
// Alternating, one thread, after a warm-up; every run starts from the same
// pixels. Prints MP/s, peak heap and the ratios.
//   icc_bench [--photos DIR] [runs]
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "frame/os_wrappers.h"
#include "tests/color/icc_profiles.h"
#include "zorvi/zorvi_icc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Job {
  const char* name;
  std::vector<double> seconds;
  long long heap_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  int w = 0, h = 0;
  const Bytes rgb = zv::bench::source_rgb(in, 12, &w, &h);
  Bytes source(static_cast<size_t>(w) * h * 4, 255);
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) std::memcpy(&source[4 * p], &rgb[3 * p], 3);
  const Bytes profile = zv::test::rgb_profile(zv::test::Primaries::kDisplayP3, zv::test::Curve::kSrgbPara);
  const auto length = static_cast<uint32_t>(profile.size());

  ICCInfo* info = CreateICCInfo(profile.data(), length);
  cmsHPROFILE p3 = cmsOpenProfileFromMem(profile.data(), length);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM rgba = cmsCreateTransform(p3, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                          cmsFLAGS_COPY_ALPHA);
  cmsHTRANSFORM rgb3 = cmsCreateTransform(p3, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (info == nullptr || rgba == nullptr || rgb3 == nullptr) {
    std::fprintf(stderr, "no transform\n");
    return 1;
  }
  Bytes px = source;
  const auto line = static_cast<cmsUInt32Number>(4 * w);
  std::vector<Job> jobs = {{"ours, record", {}}, {"ours, one call", {}}, {"lcms RGBA", {}},
                           {"lcms line stride", {}}};
  auto run = [&](size_t k) {
    switch (k) {
      case 0: TransformICCRegionImage(info, px.data(), 0, 0, w, h); break;
      case 1: TransformICCImage(px.data(), profile.data(), length, w, h); break;
      case 2: cmsDoTransform(rgba, px.data(), px.data(), static_cast<cmsUInt32Number>(w) * h); break;
      default:
        cmsDoTransformLineStride(rgb3, px.data(), px.data(), static_cast<cmsUInt32Number>(w),
                                 static_cast<cmsUInt32Number>(h), line, line, 0, 0);
        break;
    }
  };
  for (size_t k = 0; k < jobs.size(); ++k) {
    px = source;
    jobs[k].heap_kib = zv::bench::peak_kib([&] { run(k); });
  }
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      const size_t k = (i + r) % jobs.size();
      std::memcpy(px.data(), source.data(), px.size());
      const auto start = std::chrono::steady_clock::now();
      run(k);
      jobs[k].seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  const double mp = static_cast<double>(w) * h / 1e6;
  std::printf("Display P3 to sRGB, %dx%d RGBA photo, one thread, median of %d, load %.1f\n", w, h,
              runs, zv::bench::load_average());
  const double t_rgba = zv::bench::median_of(jobs[2].seconds), t_stride = zv::bench::median_of(jobs[3].seconds);
  std::printf("%-18s %9s %9s %12s %14s\n", "", "MP/s", "heap KiB", "vs lcms RGBA", "vs lcms stride");
  for (const Job& j : jobs) {
    const double t = zv::bench::median_of(j.seconds);
    std::printf("%-18s %9.1f %9lld %11.2fx %13.2fx\n", j.name, mp / t, j.heap_kib, t_rgba / t,
                t_stride / t);
  }
  cmsDeleteTransform(rgba);
  cmsDeleteTransform(rgb3);
  cmsCloseProfile(p3);
  cmsCloseProfile(srgb);
  DestroyICCInfo(info);
  ZORVIKIVO_OsFree(info);
  return 0;
}
