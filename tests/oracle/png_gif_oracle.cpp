/*
 * Builds small PNG, GIF, BMP and WBMP files in memory and reads back basic facts of PNG and GIF
 * ones. PNG work goes through libpng with callbacks over a Bytes buffer; GIF writing uses giflib
 * when it is built in and otherwise a hand-written encoder, in which case read_gif returns its
 * default result. BMP and WBMP are put together byte by byte. Pixels for PNG, BMP and giflib
 * output come from make_test_pixels, so repeated calls give the same image.
 */
#include "tests/oracle/png_gif_oracle.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

#include <png.h>

#if defined(ZV_HAVE_GIFLIB)
#include "tests/oracle/giflib_memory_io.h"
#endif

namespace zv::test {
namespace {

void put_le16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(Bytes& out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// ---- PNG through libpng ----

struct PngCursor {
  const Bytes* in;
  size_t pos;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

void png_read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* cur = static_cast<PngCursor*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in read_png_ihdr, so the copy below never
  // reads past the end.
  if (cur->pos + length > cur->in->size()) png_error(png, "short read");
  std::memcpy(data, cur->in->data() + cur->pos, length);
  cur->pos += length;
}

// Kept free of C++ objects with destructors: libpng leaves by longjmp.
bool write_png_rows(Bytes* out, int width, int height, int color_type, int interlace,
                    png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng errors land here, with png and info both set before setjmp and so still valid. The
  // destroy call also accepts a null info. Bytes already appended to out stay there.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_write_bytes, png_flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               color_type, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // The test pixels are used as indices and can take any byte value, so all 256 entries are
    // defined.
    for (int i = 0; i < 256; ++i) {
      palette[i].red = static_cast<png_byte>(i);
      palette[i].green = static_cast<png_byte>(255 - i);
      palette[i].blue = static_cast<png_byte>(i ^ 0x55);
    }
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// png_read_info stops at the image data, so damage in the pixels goes unnoticed. h is written
// after it succeeds, and a failure leaves h as it was.
bool read_png_ihdr(PngCursor* cur, PngHeader* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, cur, png_read_bytes);
  png_read_info(png, info);
  png_uint_32 w = 0, hh = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &hh, &depth, &color, &interlace, nullptr, nullptr);
  h->width = w;
  h->height = hh;
  h->interlace = interlace;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

#if !defined(ZV_HAVE_GIFLIB)

// ---- GIF by hand (used when giflib is missing) ----

// LZW data of `count` pixels of value 0 or 1 with a minimum code size of 2:
// a clear code before every pair keeps every code at 3 bits.
Bytes lzw_two_colour(const Bytes& pixels) {
  Bytes packed;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    // At most 7 bits are waiting when a code comes in, so acc holds no more than 10.
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      packed.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Two codes after a clear add a single table entry, too few to widen the codes to 4 bits.
    if (i % 2 == 0) put(4);
    put(pixels[i] & 1);
  }
  put(5);
  if (bits > 0) packed.push_back(static_cast<uint8_t>(acc));
  Bytes blocks;
  // A GIF sub-block has a one-byte length, so 255 is the most it can carry; 300 packed bytes
  // become blocks of 255 and 45.
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), packed.begin() + static_cast<long>(i),
                  packed.begin() + static_cast<long>(i + n));
  }
  blocks.push_back(0);
  return blocks;
}

Bytes make_gif_by_hand(const GifSpec& spec) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put_le16(out, static_cast<uint32_t>(spec.width));
  put_le16(out, static_cast<uint32_t>(spec.height));
  out.push_back(spec.global_palette ? 0x80 : 0x00);  // two colours
  out.push_back(0);
  out.push_back(0);
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  if (spec.global_palette) out.insert(out.end(), palette, palette + 6);
  if (spec.netscape_loop) {
    const uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                           '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), app, app + sizeof(app));
  }
  if (spec.comment) {
    const uint8_t text[] = {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
    out.insert(out.end(), text, text + sizeof(text));
  }
  Bytes pixels(static_cast<size_t>(spec.width) * spec.height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 3) & 1);
  for (int delay : spec.delays) {
    // A negative delay leaves out the graphic control block, which is how a frame without a delay
    // is made.
    if (delay >= 0) {
      out.insert(out.end(), {0x21, 0xF9, 4, 0});
      put_le16(out, static_cast<uint32_t>(delay));
      out.insert(out.end(), {0, 0});
    }
    out.push_back(0x2C);
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, static_cast<uint32_t>(spec.width));
    put_le16(out, static_cast<uint32_t>(spec.height));
    // The palette goes in front of the frame's data when there is no global one; the flag and the
    // bytes that follow must agree.
    out.push_back(spec.global_palette ? 0x00 : 0x80);
    if (!spec.global_palette) out.insert(out.end(), palette, palette + 6);
    out.push_back(2);
    Bytes data = lzw_two_colour(pixels);
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0x3B);
  return out;
}

#endif  // !ZV_HAVE_GIFLIB

#if defined(ZV_HAVE_GIFLIB)

// ok is carried through the steps: after a failure the later writes are skipped, but closing and
// freeing still run before the throw.
Bytes make_gif_with_giflib(const GifSpec& spec) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write_bytes, &err);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // The control and application extensions belong to GIF89a, which true selects.
  EGifSetGifVersion(gif, true);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].Red = static_cast<GifByteType>(i);
    colours[i].Green = static_cast<GifByteType>(255 - i);
    colours[i].Blue = static_cast<GifByteType>(i ^ 0x3C);
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0,
                              spec.global_palette ? map : nullptr) == GIF_OK;
  if (ok && spec.netscape_loop) {
    const GifByteType loop[3] = {1, 0, 0};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  if (ok && spec.comment) ok = EGifPutComment(gif, "made at test time") == GIF_OK;
  Bytes pixels = make_test_pixels(spec.width, spec.height, 1);
  for (size_t i = 0; ok && i < spec.delays.size(); ++i) {
    if (spec.delays[i] >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.DelayTime = spec.delays[i];
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, false,
                                spec.global_palette ? nullptr : map) == GIF_OK;
    for (int y = 0; ok && y < spec.height; ++y) {
      Bytes row(pixels.begin() + static_cast<long>(y) * spec.width,
                pixels.begin() + static_cast<long>(y + 1) * spec.width);
      // Shifts the palette indices by 17 per frame so that frames differ; the cast wraps, so in
      // frame 1 an index of 250 becomes 11.
      for (auto& p : row) p = static_cast<uint8_t>(p + i * 17);
      ok = EGifPutLine(gif, row.data(), spec.width) == GIF_OK;
    }
  }
  // Closing writes the trailer, so a failure here also means an incomplete file.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib could not write the GIF");
  return out;
}

#endif  // ZV_HAVE_GIFLIB

}  // namespace

Bytes make_png(int width, int height, bool interlaced, PngColor color) {
  int channels = 3;
  int color_type = PNG_COLOR_TYPE_RGB;
  switch (color) {
    case PngColor::kGray: channels = 1; color_type = PNG_COLOR_TYPE_GRAY; break;
    case PngColor::kRGB: break;
    case PngColor::kRGBA: channels = 4; color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PngColor::kPalette: channels = 1; color_type = PNG_COLOR_TYPE_PALETTE; break;
  }
  Bytes pixels = make_test_pixels(width, height, channels);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * width * channels;
  }
  Bytes out;
  if (!write_png_rows(&out, width, height, color_type,
                      interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, rows.data())) {
    throw std::runtime_error("libpng could not write the PNG");
  }
  return out;
}

PngHeader read_png_header(const Bytes& png) {
  PngHeader h;
  PngCursor cur{&png, 0};
  h.ok = read_png_ihdr(&cur, &h);
  return h;
}

bool have_giflib() {
#if defined(ZV_HAVE_GIFLIB)
  return true;
#else
  return false;
#endif
}

Bytes make_gif(const GifSpec& spec) {
#if defined(ZV_HAVE_GIFLIB)
  return make_gif_with_giflib(spec);
#else
  return make_gif_by_hand(spec);
#endif
}

GifFacts read_gif(const Bytes& gif_bytes) {
  GifFacts facts;
#if defined(ZV_HAVE_GIFLIB)
  GifCursor cur{&gif_bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, gif_read_bytes, &err);
  if (gif == nullptr) return facts;
  // DGifSlurp decodes the frames too, so ok also means that their pixel data could be read.
  if (DGifSlurp(gif) == GIF_OK) {
    facts.ok = true;
    facts.width = gif->SWidth;
    facts.height = gif->SHeight;
    facts.image_count = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      // A frame with no graphic control block reports -1, matching a negative delay given to
      // make_gif.
      facts.delays.push_back(DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK ? gcb.DelayTime : -1);
    }
  }
  DGifCloseFile(gif, &err);
#else
  (void)gif_bytes;
#endif
  return facts;
}

Bytes make_bmp(int width, int height, int header_size, bool top_down) {
  if (header_size != 12 && header_size != 40) throw std::invalid_argument("header size");
  if (top_down && header_size == 12) throw std::invalid_argument("core headers are bottom-up");
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, rounded down to 16, so
  // one padding byte.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t data_size = stride * static_cast<uint32_t>(height);
  const uint32_t offset = 14 + static_cast<uint32_t>(header_size);
  Bytes out = {'B', 'M'};
  put_le32(out, offset + data_size);
  put_le32(out, 0);
  put_le32(out, offset);
  put_le32(out, static_cast<uint32_t>(header_size));
  if (header_size == 12) {
    put_le16(out, static_cast<uint32_t>(width));
    put_le16(out, static_cast<uint32_t>(height));
    put_le16(out, 1);
    put_le16(out, 24);
  } else {
    put_le32(out, static_cast<uint32_t>(width));
    // A negative height marks a top-down file; the cast stores it in two's complement, -2 as
    // 0xFFFFFFFE.
    put_le32(out, static_cast<uint32_t>(top_down ? -height : height));
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, 0);  // BI_RGB
    put_le32(out, data_size);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
  }
  Bytes pixels = make_test_pixels(width, height, 3);
  // Row 0 of the test pixels is written first in both directions, so it is the top line when
  // top_down is set and the bottom line otherwise. The bytes are not swapped, so channel 0 lands
  // in BMP's blue.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(y) * width * 3;
    out.insert(out.end(), row, row + width * 3);
    out.insert(out.end(), stride - static_cast<uint32_t>(width) * 3, 0);
  }
  return out;
}

// Seven-bit groups, highest first, with the top bit set on all but the last: 200 is 1 * 128 + 72
// and becomes 0x81 0x48. Zero gives a single zero byte, because the loop body runs at least once.
Bytes wbmp_uint(uint32_t value) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

Bytes make_wbmp(uint32_t width, uint32_t height) {
  Bytes out = {0, 0};
  Bytes w = wbmp_uint(width), h = wbmp_uint(height);
  out.insert(out.end(), w.begin(), w.end());
  out.insert(out.end(), h.begin(), h.end());
  // One bit per pixel, rounded up to whole bytes: width 9 takes 2.
  const size_t stride = (width + 7) / 8;
  for (size_t y = 0; y < height; ++y) {
    // The pattern fills the unused bits at the end of a row as well.
    for (size_t x = 0; x < stride; ++x) out.push_back(static_cast<uint8_t>((x * 37 + y * 11) & 0xFF));
  }
  return out;
}

}  // namespace zv::test
