// JPEG decode benchmarks against libjpeg-turbo, in one run each.
//
// full: full-size decode to RGBA8888, ZORVIKIVO_DecodeJPEG against
// libjpeg-turbo through the libjpeg API (JDCT_ISLOW, fancy upsampling off,
// JCS_EXT_RGBA: the same output bit for bit) and through TurboJPEG with its
// defaults (loaded at run time when libturbojpeg is installed), on every
// JPEG of the real-photo set: 12 and 48 megapixels, 4:2:0 and 4:4:4,
// baseline and progressive, without and with a restart marker every MCU row.
// Prints MP/s, the ratio to ours, and the peak heap of each decode besides
// the output buffer (every allocation of the process is counted).
//
// scaled: decoding while shrinking, the 12 and 48 megapixel baseline files
// to 1/2, 1/4, 1/8 and a 256 x 192 thumbnail, in RGBA8888 and RGB565. Ours decodes
// through the public call with the target size; libjpeg-turbo decodes with
// scale_num / scale_denom at the same scale (islow, no fancy upsampling,
// undithered). For the thumbnail libjpeg-turbo takes the smallest of its
// scales whose output still covers the target (1/8 at both sizes: it cannot
// go below) and does nothing else; ours reaches exactly 256 x 192. The two
// run alternately, N times each after a warm-up; MP/s counts source pixels.
// family: the other colour spaces a camera, scanner or print workflow
// writes, made here from the set's 12 and 48 megapixel photographs with
// libjpeg at quality 90, every component at full resolution: RGB-coded (as
// cjpeg -rgb, with an Adobe marker), gray (as cjpeg -grayscale) and Adobe
// CMYK (inverted, as Photoshop writes it). At 1/1 and 1/8 into RGBA8888;
// libjpeg-turbo decodes RGB and gray to JCS_EXT_RGBA (the same pixels) and
// CMYK to JCS_CMYK, which it cannot turn into RGB (the same bytes per pixel;
// the max diff column applies our R = C K / 255 to its samples).
// The filter picks files by name (full: j12-444-prog, -rst, ...; scaled:
// "12 MP", "4:4:4", ...; family: "gray", "48 MP", ...), the scale filter
// scales (1/2, 256x192, ...).
//   decode_bench [--photos DIR | --synthetic] [runs] [full|scaled|family [filter [scale-filter]]]
#include <dlfcn.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "bench/bench_util.h"
#include "bench/full_decode_peers.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::bench::peak_kib;

using Bytes = std::vector<uint8_t>;

// TurboJPEG, loaded when present.
struct TurboJpeg {
  tjhandle (*init)() = nullptr;
  int (*decompress)(tjhandle, const unsigned char*, unsigned long, unsigned char*, int, int, int,
                    int, int) = nullptr;
  int (*destroy)(tjhandle) = nullptr;
  bool load() {
    void* lib = dlopen("libturbojpeg.so.0", RTLD_NOW);
    if (lib == nullptr) return false;
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "tjInitDecompress"));
    decompress = reinterpret_cast<decltype(decompress)>(dlsym(lib, "tjDecompress2"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "tjDestroy"));
    return init != nullptr && decompress != nullptr && destroy != nullptr;
  }
  bool run(const Bytes& jpeg, uint8_t* out, int w, int h) const {
    tjhandle t = init();
    if (t == nullptr) return false;
    const int r = decompress(t, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out, w, w * 4,
                             h, TJPF_RGBA, 0);
    destroy(t);
    return r == 0;
  }
};

// ---- decoding while shrinking --------------------------------------------------

struct Timing {
  double best = -1;
  double median = -1;
};

Timing summarise(std::vector<double> t) {
  Timing r;
  if (t.empty()) return r;
  std::sort(t.begin(), t.end());
  r.best = t.front();
  r.median = t[t.size() / 2];
  return r;
}

// Runs `a` and `b` alternately `runs` times each after one warm-up of each.
// A failed call leaves its timing at -1.
template <typename A, typename B>
void alternate(A&& a, B&& b, int runs, Timing* ta, Timing* tb) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> xa, xb;
  bool ok_a = a(), ok_b = b();
  for (int i = 0; i < runs && (ok_a || ok_b); ++i) {
    for (int side = 0; side < 2; ++side) {
      const bool first = ((i + side) & 1) == 0;  // swap the order every run
      const auto start = Clock::now();
      bool& ok = first ? ok_a : ok_b;
      if (!ok) continue;
      ok = first ? a() : b();
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      (first ? xa : xb).push_back(s);
    }
  }
  *ta = ok_a ? summarise(xa) : Timing{};
  *tb = ok_b ? summarise(xb) : Timing{};
}

// Largest channel difference of two outputs of `bpp` bytes per pixel (RGB565
// in its 5- and 6-bit units), -1 when the lengths differ.
int max_difference(const Bytes& a, size_t a_len, const Bytes& b, size_t b_len, size_t bpp) {
  if (a_len != b_len) return -1;
  int m = 0;
  auto keep = [&m](int x, int y) { m = x - y > m ? x - y : (y - x > m ? y - x : m); };
  if (bpp == 2) {
    for (size_t i = 0; i + 1 < a_len; i += 2) {
      const int pa = a[i] | a[i + 1] << 8, pb = b[i] | b[i + 1] << 8;
      keep(pa >> 11, pb >> 11);
      keep((pa >> 5) & 63, (pb >> 5) & 63);
      keep(pa & 31, pb & 31);
    }
    return m;
  }
  for (size_t i = 0; i < a_len; ++i) keep(a[i], b[i]);
  return m;
}

// Runs the cases whose size and scale names contain `size_filter` and
// `scale_filter` (empty: all).
void run_scaled(const zv::bench::Inputs& in, int runs, const char* size_filter,
                const char* scale_filter) {
  struct Size {
    const char* name;
    const char* file;
  };
  struct Scale {
    const char* name;
    unsigned denom;  // 0: the thumbnail target
  };
  struct Format {
    const char* name;
    int32_t ours;
    J_COLOR_SPACE theirs;
    size_t bpp;
  };
  constexpr uint32_t kThumbW = 256, kThumbH = 192;
  std::vector<Size> sizes = {{"12 MP 4:2:0", "j12-420"}, {"12 MP 4:4:4", "j12-444"},
                             {"48 MP 4:2:0", "j48-420"}, {"48 MP 4:4:4", "j48-444"}};
  if (!in.file.empty()) sizes = {{"file", ""}};
  const Scale scales[] = {{"1/2", 2}, {"1/4", 4}, {"1/8", 8}, {"256x192", 0}};
  const Format formats[] = {{"RGBA", 7, JCS_EXT_RGBA, 4}, {"565", 0, JCS_RGB565, 2}};
  std::printf("decoding while shrinking, quality 90, %s, one thread, %d runs each, "
              "alternating; load %.1f\n",
              zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-11s %-7s %-4s | %9s %9s %8s | %9s %9s %8s | %5s %5s | %-9s %s\n", "size", "scale",
              "fmt", "ours best", "median", "heap KiB", "ljpg best", "median", "heap KiB", "ratio",
              "med", "ljpg out", "max diff");
  for (const Size& s : sizes) {
    if (std::strstr(s.name, size_filter) == nullptr) continue;
    const Bytes jpeg = zv::bench::set_jpeg(in, s.file);
    uint32_t sw = 0, sh = 0;
    if (!zv::bench::jpeg_size(jpeg, &sw, &sh)) {
      std::printf("%-11s not a JPEG\n", s.name);
      continue;
    }
    const double mp = static_cast<double>(sw) * sh / 1e6;
    for (const Scale& sc : scales) {
      if (std::strstr(sc.name, scale_filter) == nullptr) continue;
      const unsigned denom = sc.denom != 0 ? sc.denom : 8;  // libjpeg-turbo's smallest
      const uint32_t ow = sc.denom != 0 ? (sw + denom - 1) / denom : kThumbW;
      const uint32_t oh = sc.denom != 0 ? (sh + denom - 1) / denom : kThumbH;
      const uint32_t tw = (sw + denom - 1) / denom, th = (sh + denom - 1) / denom;
      for (const Format& f : formats) {
        Bytes ours(static_cast<size_t>(ow) * oh * f.bpp);
        Bytes ref(static_cast<size_t>(tw) * th * f.bpp);
        uint32_t rw = 0, rh = 0;
        auto a = [&] { return zv::bench::decode_ours(jpeg, ours.data(), ow, oh, f.ours); };
        auto b = [&] { return zv::bench::decode_libjpeg(jpeg, ref.data(), denom, f.theirs, &rw, &rh); };
        Timing to, tr;
        alternate(a, b, runs, &to, &tr);
        const long long h_ours = peak_kib([&] { a(); });
        const long long h_ref = peak_kib([&] { b(); });
        char out[32];
        std::snprintf(out, sizeof(out), "%ux%u", rw, rh);
        const int diff = max_difference(ours, ours.size(), ref, static_cast<size_t>(rw) * rh * f.bpp,
                                        f.bpp);
        char diff_text[32];
        if (to.best < 0) {
          std::snprintf(diff_text, sizeof(diff_text), "ours FAILED");
        } else if (diff < 0) {
          std::snprintf(diff_text, sizeof(diff_text), "- (ours %ux%u)", ow, oh);
        } else {
          std::snprintf(diff_text, sizeof(diff_text), "%d", diff);
        }
        const double o_best = to.best > 0 ? mp / to.best : 0, o_med = to.median > 0 ? mp / to.median : 0;
        const double r_best = tr.best > 0 ? mp / tr.best : 0, r_med = tr.median > 0 ? mp / tr.median : 0;
        std::printf("%-11s %-7s %-4s | %9.1f %9.1f %8lld | %9.1f %9.1f %8lld | %5.2f %5.2f | %-9s %s\n",
                    s.name, sc.name, f.name, o_best, o_med, h_ours, r_best, r_med, h_ref,
                    r_best > 0 ? o_best / r_best : 0.0, r_med > 0 ? o_med / r_med : 0.0, out,
                    diff_text);
        std::fflush(stdout);
      }
    }
  }
  std::printf("MP/s of source pixels; ratio = ours / libjpeg-turbo (best, median); load at end %.1f\n"
              "256x192: libjpeg-turbo stops at its 1/8 output; ours shrinks to the exact target\n"
              "max diff: largest byte difference where both outputs have the same size (at 1/2 and\n"
              "1/4 ours keeps only the low-frequency coefficients the reduced transform needs; at 1/8\n"
              "libjpeg-turbo gives 4:2:0 chroma a 2x2 transform where ours replicates its DC)\n",
              zv::bench::load_average());
}

// Quality 90 JPEG of interleaved RGB in `space`, one sample per pixel in
// every component: JCS_RGB (Adobe marker), JCS_GRAYSCALE, or JCS_CMYK with
// the samples inverted as Adobe files store them (K ink from the largest
// channel, then C, M, Y of what is left).
Bytes encode_family_q90(const Bytes& rgb, int w, int h, J_COLOR_SPACE space) {
  const bool cmyk = space == JCS_CMYK;
  Bytes pixels;
  if (cmyk) {
    pixels.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
      const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
      const int k = std::max(r, std::max(g, b));  // 255 - K ink
      uint8_t* p = &pixels[4 * i];
      p[0] = static_cast<uint8_t>(k == 0 ? 0 : r * 255 / k);
      p[1] = static_cast<uint8_t>(k == 0 ? 0 : g * 255 / k);
      p[2] = static_cast<uint8_t>(k == 0 ? 0 : b * 255 / k);
      p[3] = static_cast<uint8_t>(k);
    }
  }
  return zv::bench::encode_q90(cmyk ? pixels : rgb, cmyk ? JCS_CMYK : JCS_RGB, space, w, h, false,
                               false, nullptr, 0, 0, space != JCS_GRAYSCALE);
}

void run_family(const zv::bench::Inputs& in, int runs, const char* filter) {
  struct Space {
    const char* name;
    J_COLOR_SPACE file;
    J_COLOR_SPACE theirs;  // libjpeg-turbo's output space
  };
  const Space spaces[] = {{"RGB", JCS_RGB, JCS_EXT_RGBA},
                          {"gray", JCS_GRAYSCALE, JCS_EXT_RGBA},
                          {"CMYK", JCS_CMYK, JCS_CMYK}};
  std::printf(
      "RGB-coded, gray and Adobe CMYK files, quality 90, 4:4:4, %s, to RGBA8888, one "
      "thread, %d runs each, alternating; load %.1f\n",
      zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-11s %-5s | %9s %9s %8s | %9s %9s %8s | %5s %5s | %s\n", "file", "scale",
              "ours best", "median", "heap KiB", "ljpg best", "median", "heap KiB", "ratio", "med",
              "max diff");
  for (int megapixels : {12, 48}) {
    int w = 0, h = 0;
    const Bytes rgb = zv::bench::source_rgb(in, megapixels, &w, &h);
    const double mp = static_cast<double>(w) * h / 1e6;
    for (const Space& sp : spaces) {
      char name[32];
      std::snprintf(name, sizeof(name), "%d MP %s", megapixels, sp.name);
      if (std::strstr(name, filter) == nullptr) continue;
      const Bytes jpeg = encode_family_q90(rgb, w, h, sp.file);
      for (unsigned denom : {1u, 8u}) {
        const uint32_t ow = (static_cast<uint32_t>(w) + denom - 1) / denom;
        const uint32_t oh = (static_cast<uint32_t>(h) + denom - 1) / denom;
        Bytes ours(static_cast<size_t>(ow) * oh * 4), ref(ours.size());
        auto a = [&] { return zv::bench::decode_ours(jpeg, ours.data(), ow, oh, 7); };
        auto b = [&] { return zv::bench::decode_libjpeg(jpeg, ref.data(), denom, sp.theirs); };
        Timing to, tr;
        alternate(a, b, megapixels > 20 ? std::min(runs, 3) : runs, &to, &tr);
        const long long h_ours = peak_kib([&] { a(); });
        const long long h_ref = peak_kib([&] { b(); });
        if (sp.file == JCS_CMYK) {
          for (size_t i = 0; i < ref.size(); i += 4) {
            const int k = ref[i + 3];
            for (int c = 0; c < 3; ++c) ref[i + c] = static_cast<uint8_t>(ref[i + c] * k / 255);
            ref[i + 3] = 0xFF;
          }
        }
        char diff[32];
        if (to.best < 0) {
          std::snprintf(diff, sizeof(diff), "ours FAILED");
        } else {
          std::snprintf(diff, sizeof(diff), "%d",
                        max_difference(ours, ours.size(), ref, ref.size(), 4));
        }
        const double o_best = to.best > 0 ? mp / to.best : 0,
                     o_med = to.median > 0 ? mp / to.median : 0;
        const double r_best = tr.best > 0 ? mp / tr.best : 0,
                     r_med = tr.median > 0 ? mp / tr.median : 0;
        std::printf("%-11s 1/%-3u | %9.1f %9.1f %8lld | %9.1f %9.1f %8lld | %5.2f %5.2f | %s\n",
                    name, denom, o_best, o_med, h_ours, r_best, r_med, h_ref,
                    r_best > 0 ? o_best / r_best : 0.0, r_med > 0 ? o_med / r_med : 0.0, diff);
        std::fflush(stdout);
      }
    }
  }
  std::printf(
      "MP/s of source pixels; ratio = ours / libjpeg-turbo (best, median); heap = peak\n"
      "above the output buffer; our colour stages of these spaces are scalar code (no\n"
      "vector kernels); libjpeg-turbo's CMYK output is its samples, not RGB; load at end %.1f\n",
      zv::bench::load_average());
}

void run_full(const zv::bench::Inputs& in, int runs, const char* filter) {
  TurboJpeg tj;
  const bool have_tj = tj.load();
  std::printf("full-size decode to RGBA8888, quality 90, %s, one thread, median of %d; load %.1f\n",
              zv::bench::describe(in).c_str(), runs, zv::bench::load_average());
  std::printf("%-19s | %9s %9s | %9s %9s %6s | %9s %9s %6s | %s\n", "file", "ours MP/s",
              "heap KiB", "ljpg MP/s", "heap KiB", "ratio", "tj MP/s", "heap KiB", "ratio",
              "output");
  std::vector<std::string> names;
  for (const char* size : {"j12", "j48"}) {
    for (const char* kind : {"-420", "-444", "-420-prog", "-444-prog", "-420-rst", "-444-rst",
                             "-420-prog-rst", "-444-prog-rst"}) {
      names.push_back(std::string(size) + kind);
    }
  }
  if (!in.file.empty()) names = {"file"};
  for (const std::string& name : names) {
    if (std::strstr(name.c_str(), filter) == nullptr) continue;
    const Bytes jpeg = zv::bench::set_jpeg(in, name);
    uint32_t w = 0, h = 0;
    if (!zv::bench::jpeg_size(jpeg, &w, &h)) {
      std::printf("%-19s | not a JPEG\n", name.c_str());
      continue;
    }
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    const double mp = static_cast<double>(w) * h / 1e6;
    Bytes ours(bytes), ref(bytes), turbo(bytes);
    const int n = mp > 20 ? (runs < 3 ? runs : 3) : runs;

    // Ours and libjpeg-turbo alternate, so load from other processes falls
    // on both alike; medians.
    Timing to, tr;
    alternate([&] { return zv::bench::decode_ours_rgba(jpeg, ours.data(), w, h); },
              [&] { return zv::bench::decode_libjpeg_rgba(jpeg, ref.data(), w); }, n, &to, &tr);
    const double t_ours = to.median;
    const double t_ref = tr.median;
    const long long h_ours = peak_kib([&] { zv::bench::decode_ours_rgba(jpeg, ours.data(), w, h); });
    const long long h_ref = peak_kib([&] { zv::bench::decode_libjpeg_rgba(jpeg, ref.data(), w); });
    double t_tj = -1;
    long long h_tj = 0;
    if (have_tj) {
      const int iw = static_cast<int>(w), ih = static_cast<int>(h);
      t_tj = zv::bench::median_seconds([&] { return tj.run(jpeg, turbo.data(), iw, ih); }, n);
      h_tj = peak_kib([&] { tj.run(jpeg, turbo.data(), iw, ih); });
    }
    const char* same = t_ours < 0 ? "decode failed"
                                  : (ours == ref ? "equal to libjpeg" : "DIFFERS from libjpeg");
    const double r_ours = t_ours > 0 ? mp / t_ours : 0;
    const double r_ref = t_ref > 0 ? mp / t_ref : 0;
    const double r_tj = t_tj > 0 ? mp / t_tj : 0;
    std::printf("%-19s | %9.1f %9lld | %9.1f %9lld %6.2f | ", name.c_str(), r_ours, h_ours,
                r_ref, h_ref, r_ref > 0 ? r_ours / r_ref : 0.0);
    if (have_tj) {
      std::printf("%9.1f %9lld %6.2f | %s\n", r_tj, h_tj, r_tj > 0 ? r_ours / r_tj : 0.0, same);
    } else {
      std::printf("%9s %9s %6s | %s\n", "-", "-", "-", same);
    }
    std::fflush(stdout);
  }
  if (!have_tj) std::printf("TurboJPEG not found (libturbojpeg.so.0): its columns are empty\n");
  std::printf("ratio = our MP/s / theirs; heap = peak above the output buffer; prog = progressive,\n"
              "rst = a restart marker every MCU row; load at end %.1f\n",
              zv::bench::load_average());
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv, true);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* what = argc > 2 ? argv[2] : "";
  const char* filter = argc > 3 ? argv[3] : "";
  const bool all = what[0] == 0;
  if (all || std::strcmp(what, "scaled") == 0) {
    run_scaled(in, runs, filter, argc > 4 ? argv[4] : "");
  }
  if (all || std::strcmp(what, "full") == 0) run_full(in, runs, filter);
  if (all || std::strcmp(what, "family") == 0) run_family(in, runs, filter);
  return 0;
}
