// GIF decoding against giflib, in one run: photographs of the benchmark set
// quantised to 256 colours by ImageMagick at 1 and 12 megapixels, plain and
// interlaced, and an animated GIF of 50 panning 800x600 frames (ImageMagick's
// frame optimisation: sub-rectangles with transparency and local tables).
//
// Ours: ZORVIKIVOI_DecodeGIF (the first image, full size, RGBA8888) and
// ZORVIKIVOI_DecodeAGIF frame by frame. giflib: DGifSlurp of the whole file,
// then the palette expansion to RGBA (for the animation, composition of each
// frame on an RGBA canvas by its disposal method and transparent colour).
// Both read from memory and run alternately after a warm-up; MP/s counts
// screen pixels (frames x screen for the animation); heap is the peak above
// the output buffer.
//
//   gif_decode_bench [--photos DIR] [runs]
// DIR holds photo-12mp.ppm (scripts/bench-photos); the GIFs are made in
// DIR/gif on the first run.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"
#include "bench/photo_set.h"
#include "tests/oracle/giflib_memory_io.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivoi_gif.h"

extern char** environ;

namespace {

using zv::test::Bytes;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs a program with its arguments (no shell); true on exit status 0.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes read_file(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return b;
}

// The benchmark GIFs, made with ImageMagick when missing.
bool make_gifs(const std::string& photo, const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  const std::string mp1 = dir + "/photo-1mp.ppm", pan = dir + "/photo-pan.ppm";
  struct Job {
    std::string out;
    std::vector<std::string> args;
  };
  std::vector<Job> jobs = {
      {mp1, {"convert", photo, "-resize", "1155x866!", mp1}},
      {dir + "/g1.gif", {"convert", mp1, "-colors", "256", dir + "/g1.gif"}},
      {dir + "/g1-int.gif", {"convert", mp1, "-colors", "256", "-interlace", "GIF", dir + "/g1-int.gif"}},
      {dir + "/g12.gif", {"convert", photo, "-colors", "256", dir + "/g12.gif"}},
      {dir + "/g12-int.gif",
       {"convert", photo, "-colors", "256", "-interlace", "GIF", dir + "/g12-int.gif"}},
      {pan, {"convert", photo, "-resize", "1600x1200!", pan}},
  };
  std::vector<std::string> anim = {"convert", "-delay", "4"};
  for (int i = 0; i < 50; ++i) {
    const int x = i * 16, y = (i * 11) % 600;
    anim.insert(anim.end(), {"(", pan, "-crop", "800x600+" + std::to_string(x) + "+" +
                                                    std::to_string(y),
                             "+repage", ")"});
  }
  anim.insert(anim.end(), {"-colors", "256", "-layers", "Optimize", dir + "/anim50.gif"});
  jobs.push_back({dir + "/anim50.gif", anim});
  for (const Job& j : jobs) {
    if (exists(j.out)) continue;
    std::printf("making %s\n", j.out.c_str());
    if (!run(j.args)) {
      std::fprintf(stderr, "ImageMagick's convert failed for %s\n", j.out.c_str());
      return false;
    }
  }
  return true;
}

// ---- giflib: DGifSlurp, then RGBA ----

// Draws one saved image on the RGBA canvas (transparent pixels left).
void draw(const GifFileType* gif, int i, int transparent, uint8_t* canvas) {
  const SavedImage& im = gif->SavedImages[i];
  const GifImageDesc& d = im.ImageDesc;
  const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
  const int W = gif->SWidth, H = gif->SHeight;
  for (int y = 0; y < d.Height && d.Top + y < H; ++y) {
    const GifByteType* src = im.RasterBits + static_cast<size_t>(y) * d.Width;
    uint8_t* dst = canvas + (static_cast<size_t>(d.Top + y) * W + d.Left) * 4;
    const int n = std::min(d.Width, W - d.Left);
    for (int x = 0; x < n; ++x) {
      const int index = src[x];
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      dst[4 * x] = c.Red;
      dst[4 * x + 1] = c.Green;
      dst[4 * x + 2] = c.Blue;
      dst[4 * x + 3] = 255;
    }
  }
}

// First image into `out` (screen size, RGBA).
bool giflib_still(const Bytes& file, uint8_t* out) {
  zv::test::GifCursor r{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, zv::test::gif_read_bytes, &err);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    draw(gif, 0, gcb.TransparentColor, out);
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// Every frame composed on the canvas and copied out.
bool giflib_frames(const Bytes& file, uint8_t* out, size_t frame_bytes) {
  zv::test::GifCursor r{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, zv::test::gif_read_bytes, &err);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK;
  const int W = gif->SWidth, H = gif->SHeight;
  std::vector<uint8_t> canvas(static_cast<size_t>(W) * H * 4, 0), saved;
  for (int i = 0; ok && i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    draw(gif, i, gcb.TransparentColor, canvas.data());
    std::memcpy(out, canvas.data(), frame_bytes);
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < d.Top + d.Height && y < H; ++y) {
        const int n = std::min(d.Width, W - d.Left);
        if (n > 0) std::memset(&canvas[(static_cast<size_t>(y) * W + d.Left) * 4], 0, 4 * static_cast<size_t>(n));
      }
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas.swap(saved);
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// ---- ours ----

bool ours_still(const Bytes& file, uint8_t* out, int w, int h) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(file.data()),
                                         static_cast<int32_t>(file.size()), 7, 0);
  if (dec == nullptr) return false;
  const bool ok = ZORVIKIVOI_DecodeGIF(dec, out, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) == 1;
  ZORVIKIVO_DestroyDecInfo(dec);
  return ok;
}

bool ours_frames(const Bytes& file, uint8_t* out, int w, int h, int frames) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(file.data()),
                                         static_cast<int32_t>(file.size()), 7, 0);
  if (dec == nullptr) return false;
  int n = 0;
  int32_t r = 1;
  while (r == 1) {
    r = ZORVIKIVOI_DecodeAGIF(dec, out, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (r != 0) ++n;
  }
  ZORVIKIVO_DestroyDecInfo(dec);
  return r == 3 && n == frames;
}

struct Facts {
  int width = 0, height = 0, frames = 0;
};

Facts facts_of(const Bytes& file) {
  Facts f;
  zv::test::GifCursor r{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, zv::test::gif_read_bytes, &err);
  if (gif == nullptr) return f;
  if (DGifSlurp(gif) == GIF_OK) {
    f.width = gif->SWidth;
    f.height = gif->SHeight;
    f.frames = gif->ImageCount;
  }
  DGifCloseFile(gif, &err);
  return f;
}

using Clock = std::chrono::steady_clock;

template <typename Fn>
double seconds(Fn&& fn, bool* ok) {
  const auto start = Clock::now();
  *ok = fn() && *ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const zv::bench::Inputs in = zv::bench::parse_inputs(&argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // The quantised GIFs are made once and kept beside the photo set.
  const std::string dir = in.dir + "/gif";
  if (!exists(in.dir + "/photo-12mp.ppm")) zv::bench::missing_input(in.dir + "/photo-12mp.ppm");
  if (!make_gifs(in.dir + "/photo-12mp.ppm", dir)) return 1;

  std::printf("GIF decode, %d runs each after a warm-up, alternating; load average %.2f\n", runs,
              zv::bench::load_average());
  std::printf("%-14s %11s %7s %9s %9s %9s %9s %7s %9s\n", "file", "screen", "frames",
              "ours MP/s", "heap KiB", "gif MP/s", "heap KiB", "ratio", "differ");
  const char* names[] = {"g1.gif", "g1-int.gif", "g12.gif", "g12-int.gif", "anim50.gif"};
  for (const char* name : names) {
    const Bytes file = read_file(dir + "/" + name);
    const Facts f = facts_of(file);
    if (f.frames == 0) {
      std::printf("%-14s unreadable\n", name);
      continue;
    }
    const bool animated = f.frames > 1;
    const size_t frame_bytes = static_cast<size_t>(f.width) * f.height * 4;
    std::vector<uint8_t> ours_out(frame_bytes), peer_out(frame_bytes);
    auto ours = [&] {
      return animated ? ours_frames(file, ours_out.data(), f.width, f.height, f.frames)
                      : ours_still(file, ours_out.data(), f.width, f.height);
    };
    auto peer = [&] {
      return animated ? giflib_frames(file, peer_out.data(), frame_bytes)
                      : giflib_still(file, peer_out.data());
    };
    bool ok = true;
    const long long ours_heap = zv::bench::peak_kib([&] { ok = ours() && ok; });
    const long long peer_heap = zv::bench::peak_kib([&] { ok = peer() && ok; });
    std::vector<double> t_ours, t_peer;
    for (int i = 0; i < runs; ++i) {
      t_ours.push_back(seconds(ours, &ok));
      t_peer.push_back(seconds(peer, &ok));
    }
    if (!ok) {
      std::printf("%-14s decode failed\n", name);
      continue;
    }
    // The last picture of both, red's lowest bit aside (ours clears it).
    size_t differ = 0;
    for (size_t i = 0; i < frame_bytes; i += 4) {
      if (((ours_out[i] ^ peer_out[i]) & 0xFE) != 0 ||
          std::memcmp(&ours_out[i + 1], &peer_out[i + 1], 3) != 0) {
        ++differ;
      }
    }
    std::sort(t_ours.begin(), t_ours.end());
    std::sort(t_peer.begin(), t_peer.end());
    const double mp = static_cast<double>(f.width) * f.height * f.frames / 1e6;
    const double ours_mps = mp / t_ours[t_ours.size() / 2], peer_mps = mp / t_peer[t_peer.size() / 2];
    std::printf("%-14s %5dx%-5d %7d %9.1f %9lld %9.1f %9lld %6.2fx %9zu\n", name, f.width,
                f.height, f.frames, ours_mps, ours_heap, peer_mps, peer_heap, ours_mps / peer_mps,
                differ);
  }
  std::printf("MP/s from the median run; ratio = ours / giflib; differ = pixels of the last\n"
              "picture that are not the same in both\n");
  return 0;
}
