// ICC conversion benchmark: the 12 MP photo of the benchmark set as an RGBA
// image, converted from a Display P3 profile (built here with Little CMS) to
// sRGB. Ours: TransformICCRegionImage through a record made once, and
// TransformICCImage (profile and transform set up in the call). Peers: a
// direct Little CMS transform of the same buffer, RGBA with the alpha copied
// (cmsFLAGS_COPY_ALPHA), and the three-byte line-stride form our calls use.
// Alternating, one thread, after a warm-up; every run starts from the same
// pixels. Prints MP/s, peak heap and the ratios.
//   icc_bench [runs] [photo-dir]
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_hooks.h"
#include "frame/os_wrappers.h"
#include "zorvi/zorvi_icc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes display_p3_profile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(profile, nullptr, &n);
  Bytes bytes(n);
  cmsSaveProfileToMem(profile, bytes.data(), &n);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

struct Job {
  const char* name;
  std::vector<double> seconds;
  long long heap_kib = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string dir = argc > 2 ? argv[2] : "build/bench-photos";
  int w = 0, h = 0;
  Bytes rgb;
  const std::string photo = dir + "/photo-12mp.ppm";
  if (!zv::bench::read_ppm(photo.c_str(), &w, &h, &rgb)) {
    std::fprintf(stderr, "cannot read %s (make it with scripts/bench-photos)\n", photo.c_str());
    return 1;
  }
  Bytes source(static_cast<size_t>(w) * h * 4, 255);
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) std::memcpy(&source[4 * p], &rgb[3 * p], 3);
  const Bytes profile = display_p3_profile();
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
    jobs[k].heap_kib = peak_kib([&] { run(k); });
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
  const double t_rgba = median(jobs[2].seconds), t_stride = median(jobs[3].seconds);
  std::printf("%-18s %9s %9s %12s %14s\n", "", "MP/s", "heap KiB", "vs lcms RGBA", "vs lcms stride");
  for (const Job& j : jobs) {
    const double t = median(j.seconds);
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
