/*
 * Produces repeatable palettes and index images, and carries GifFile values to bytes and back
 * through giflib, all in memory. The writer and slurp_gif mirror each other: make_map and map_rgb
 * translate between flat RGB triples and giflib's colour maps, with an empty vector standing for
 * no table. Without ZV_HAVE_GIFLIB the two generators still work, while the giflib calls become
 * stubs that throw.
 */
#include "tests/oracle/gif_oracle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(ZV_HAVE_GIFLIB)
#include "tests/oracle/giflib_memory_io.h"
#endif

namespace zv::test {

std::vector<uint8_t> gif_test_palette(int n, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(n) * 3);
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // An even red ramp keeps up to 256 entries distinct: n = 4 gives 0, 85, 170, 255. The max
    // avoids dividing by zero when n is 1.
    p[3 * i] = static_cast<uint8_t>(i * 255 / std::max(1, n - 1));
    // The low bits of such a generator repeat quickly, so higher ones are used.
    p[3 * i + 1] = static_cast<uint8_t>(seed >> 16);
    p[3 * i + 2] = static_cast<uint8_t>(255 - (i * 97) % 256);
  }
  return p;
}

std::vector<uint8_t> gif_test_indices(int w, int h, int colours, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Flat 5 x 3 tiles: x = 12, y = 7 with 4 colours gives (2 + 2) % 4 = 0. About one pixel in
      // sixteen is then replaced by noise.
      int v = (x / 5 + y / 3) % colours;
      if ((seed >> 28) == 0) v = static_cast<int>((seed >> 8) % static_cast<uint32_t>(colours));
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
    }
  }
  return px;
}

#if defined(ZV_HAVE_GIFLIB)

namespace {

ColorMapObject* make_map(const std::vector<uint8_t>& rgb) {
  if (rgb.empty()) return nullptr;
  const int n = static_cast<int>(rgb.size() / 3);
  std::vector<GifColorType> colours(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    colours[static_cast<size_t>(i)] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
  // giflib copies the entries and returns null for counts such as 5. The caller frees the map.
  ColorMapObject* map = GifMakeMapObject(n, colours.data());
  if (map == nullptr) throw std::invalid_argument("palette size must be a power of two");
  return map;
}

std::vector<uint8_t> map_rgb(const ColorMapObject* map) {
  std::vector<uint8_t> rgb;
  if (map == nullptr) return rgb;
  for (int i = 0; i < map->ColorCount; ++i) {
    rgb.push_back(map->Colors[i].Red);
    rgb.push_back(map->Colors[i].Green);
    rgb.push_back(map->Colors[i].Blue);
  }
  return rgb;
}

// For a height of 10 the passes take rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

}  // namespace

Bytes write_gif_giflib(const GifFile& f) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write_bytes, &err);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // Must precede the screen descriptor, which writes the version into the header.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = make_map(f.palette);
  bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, f.background, global) == GIF_OK;
  for (const GifImage& im : f.images) {
    if (!ok) break;
    if (im.control) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = im.disposal;
      gcb.DelayTime = im.delay;
      gcb.TransparentColor = im.transparent < 0 ? NO_TRANSPARENT_COLOR : im.transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      // A graphic control block applies to the image that follows, so it goes out before the
      // descriptor.
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    ColorMapObject* local = make_map(im.palette);
    if (local == nullptr && gif->Image.ColorMap != nullptr) {
      // giflib drops the previous image's copy of its table without freeing it.
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    ok = ok && EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlace, local) ==
                   GIF_OK;
    // giflib keeps its own copy, and freeing a null map does nothing.
    GifFreeMapObject(local);
    std::vector<int> order;
    // EGifPutLine writes rows in the order given and does not interlace them itself.
    if (im.interlace) {
      for (int p = 0; p < 4; ++p) {
        for (int y = kPassStart[p]; y < im.height; y += kPassStep[p]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < im.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      if (!ok) break;
      std::vector<uint8_t> row(im.indices.begin() + static_cast<long>(y) * im.width,
                               im.indices.begin() + static_cast<long>(y + 1) * im.width);
      ok = EGifPutLine(gif, row.data(), im.width) == GIF_OK;
    }
  }
  // Runs after a failure too, since closing also releases the encoder.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  GifFreeMapObject(global);
  if (!ok) throw std::runtime_error("giflib could not write the GIF");
  return out;
}

GifSlurp slurp_gif(const Bytes& bytes) {
  GifSlurp s;
  // giflib keeps this pointer for its reads, so the cursor must live until the file is closed.
  GifCursor cur{&bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, gif_read_bytes, &err);
  if (gif == nullptr) return s;
  if (DGifSlurp(gif) == GIF_OK) {
    s.ok = true;
    s.file.width = gif->SWidth;
    s.file.height = gif->SHeight;
    s.file.background = gif->SBackGroundColor;
    s.file.palette = map_rgb(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& sp = gif->SavedImages[i];
      GifImage im;
      im.left = sp.ImageDesc.Left;
      im.top = sp.ImageDesc.Top;
      im.width = sp.ImageDesc.Width;
      im.height = sp.ImageDesc.Height;
      im.interlace = sp.ImageDesc.Interlace;
      im.palette = map_rgb(sp.ImageDesc.ColorMap);
      GraphicsControlBlock gcb{};
      // Fails when the image has no control block, leaving GifImage's defaults.
      if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
        im.control = true;
        im.disposal = gcb.DisposalMode;
        im.delay = gcb.DelayTime;
        im.transparent = gcb.TransparentColor;
      }
      // Copied because DGifCloseFile frees the raster.
      im.indices.assign(sp.RasterBits,
                        sp.RasterBits + static_cast<size_t>(im.width) * static_cast<size_t>(im.height));
      s.file.images.push_back(std::move(im));
    }
  }
  DGifCloseFile(gif, &err);
  return s;
}

#else

Bytes write_gif_giflib(const GifFile&) { throw std::runtime_error("built without giflib"); }
GifSlurp slurp_gif(const Bytes&) { throw std::runtime_error("built without giflib"); }

#endif  // ZV_HAVE_GIFLIB

}  // namespace zv::test
