/*
 * Makes JPEG data in memory, decodes it to pixels or DCT coefficients and rewrites it losslessly,
 * with libjpeg doing the codec work. A call sets up a codec struct with an ErrorMgr, marks a
 * return point with setjmp and then drives libjpeg; a fatal error lands in on_error, which jumps
 * back to that point for cleanup. Encoding and transcoding then throw, while decoding and
 * coefficient reading return a result with ok false. TempDir puts bytes on disk for code that
 * needs a path.
 */
#include "tests/oracle/jpeg_oracle.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

#include <jpeglib.h>

namespace zv::test {
namespace {

struct ErrorMgr {
  // pub has to stay the first member: libjpeg keeps a pointer to it, and on_error casts that
  // pointer back to the whole ErrorMgr.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return, and its default one ends the process. The caller must
// have run setjmp on this ErrorMgr before the first library call that can fail.
void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are dropped here, so damaged data that libjpeg can patch over still counts as a
// success.
void on_message(j_common_ptr, int) {}

int channels_of(JpegColor c) {
  switch (c) {
    case JpegColor::kGray: return 1;
    case JpegColor::kCMYK:
    case JpegColor::kYCCK: return 4;
    default: return 3;
  }
}

// libjpeg's scan records of a scan script.
std::vector<jpeg_scan_info> scan_infos(const std::vector<ScanSpec>& script) {
  std::vector<jpeg_scan_info> scans;
  for (const ScanSpec& s : script) {
    jpeg_scan_info info{};
    // The full count goes in even when the loop below copies fewer indices, so libjpeg rejects an
    // oversized scan itself and component_index is not overrun.
    info.comps_in_scan = static_cast<int>(s.components.size());
    for (size_t c = 0; c < s.components.size() && c < MAX_COMPS_IN_SCAN; ++c)
      info.component_index[c] = s.components[c];
    info.Ss = s.ss;
    info.Se = s.se;
    info.Ah = s.ah;
    info.Al = s.al;
    scans.push_back(info);
  }
  return scans;
}

}  // namespace

Bytes make_test_pixels(int width, int height, int channels, uint32_t seed) {
  Bytes px(static_cast<size_t>(width) * height * channels);
  uint32_t state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        int noise = static_cast<int>((state >> 24) & 31) - 16;
        int base;
        switch (c) {
          // The ramp runs from 0 at the left to 255 at the right: with width 16, x = 1 gives 17
          // and x = 15 gives 255. A width of 1 divides by 1 instead of 0.
          case 0: base = (x * 255) / (width > 1 ? width - 1 : 1); break;
          case 1: base = (y * 255) / (height > 1 ? height - 1 : 1); break;
          case 2: base = ((x + y) * 3) & 255; break;
          default: base = 128 + ((x ^ y) & 63); break;
        }
        // A few hard edges so high-frequency coefficients are non-zero.
        if (((x / 5) + (y / 7)) % 9 == 0) base = 255 - base;
        int v = base + noise;
        px[(static_cast<size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return px;
}

Bytes encode_jpeg(const EncodeSpec& spec) {
  return encode_jpeg(spec, make_test_pixels(spec.width, spec.height, channels_of(spec.color)));
}

// Reads width * height * channels bytes from pixels without checking its size, so the caller must
// provide them all.
Bytes encode_jpeg(const EncodeSpec& spec, const Bytes& pixels) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer with malloc, so this function
  // has to free it.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // cinfo.scan_info points into this vector, so it must live until compression ends. As it is
  // declared before setjmp, a jump back does not skip its destructor.
  std::vector<jpeg_scan_info> scans;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    throw std::runtime_error(std::string("libjpeg encode: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  const int channels = channels_of(spec.color);
  cinfo.input_components = channels;
  // Names the layout of the input pixels, not of the file: kYCbCr starts from RGB and kYCCK from
  // CMYK, and libjpeg converts.
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults and come before the sampling and marker settings below, because
  // jpeg_set_colorspace resets those.
  switch (spec.color) {
    case JpegColor::kGray: jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE); break;
    case JpegColor::kYCbCr: jpeg_set_colorspace(&cinfo, JCS_YCbCr); break;
    case JpegColor::kRGB: jpeg_set_colorspace(&cinfo, JCS_RGB); break;
    case JpegColor::kCMYK: jpeg_set_colorspace(&cinfo, JCS_CMYK); break;
    case JpegColor::kYCCK: jpeg_set_colorspace(&cinfo, JCS_YCCK); break;
  }
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  for (size_t i = 0; i < spec.sampling.size() && i < static_cast<size_t>(cinfo.num_components); ++i) {
    cinfo.comp_info[i].h_samp_factor = spec.sampling[i].first;
    cinfo.comp_info[i].v_samp_factor = spec.sampling[i].second;
  }
  if (spec.sampling.empty()) {
    const bool subsample = spec.color == JpegColor::kYCbCr || spec.color == JpegColor::kYCCK;
    for (int i = 0; i < cinfo.num_components; ++i) {
      cinfo.comp_info[i].h_samp_factor = (subsample && i == 0) ? 2 : 1;
      cinfo.comp_info[i].v_samp_factor = (subsample && i == 0) ? 2 : 1;
    }
  }
  cinfo.restart_interval = static_cast<unsigned int>(spec.restart_interval);
  // libjpeg lets a non-zero restart_in_rows replace restart_interval, so the row count is passed
  // on just when no interval is given.
  cinfo.restart_in_rows = spec.restart_interval == 0 ? spec.restart_in_rows : 0;
  cinfo.optimize_coding = spec.optimize_coding ? TRUE : FALSE;
  cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
  cinfo.write_JFIF_header = spec.write_jfif ? TRUE : FALSE;
  cinfo.write_Adobe_marker = spec.write_adobe ? TRUE : FALSE;
  if (!spec.scans.empty()) {
    scans = scan_infos(spec.scans);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else if (spec.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(spec.width) * channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes result(out, out + out_size);
  std::free(out);
  return result;
}

DecodedImage decode_jpeg(const Bytes& jpeg, const DecodeSpec& spec) {
  DecodedImage img;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  if (setjmp(err.jump)) {
    img.ok = false;
    img.error = err.message;
    jpeg_destroy_decompress(&cinfo);
    return img;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header picks a default output colour space, so the choice has to be made after it
  // and before jpeg_start_decompress.
  switch (spec.out) {
    case DecodeOut::kRGB: cinfo.out_color_space = JCS_RGB; break;
    case DecodeOut::kRGBA: cinfo.out_color_space = JCS_EXT_RGBA; break;
    case DecodeOut::kBGRA: cinfo.out_color_space = JCS_EXT_BGRA; break;
    case DecodeOut::kGray: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case DecodeOut::kYCbCr: cinfo.out_color_space = JCS_YCbCr; break;
    case DecodeOut::kCMYK: cinfo.out_color_space = JCS_CMYK; break;
    case DecodeOut::kYCCK: cinfo.out_color_space = JCS_YCCK; break;
    case DecodeOut::kRGB565:
      cinfo.out_color_space = JCS_RGB565;
      cinfo.dither_mode = JDITHER_NONE;
      break;
  }
  cinfo.scale_num = static_cast<unsigned int>(spec.scale_num);
  cinfo.scale_denom = static_cast<unsigned int>(spec.scale_denom);
  cinfo.do_fancy_upsampling = spec.fancy_upsampling ? TRUE : FALSE;
  cinfo.dct_method = spec.islow ? JDCT_ISLOW : JDCT_IFAST;
  jpeg_start_decompress(&cinfo);
  img.width = static_cast<int>(cinfo.output_width);
  img.height = static_cast<int>(cinfo.output_height);
  img.channels = cinfo.output_components;
  // RGB565 packs a pixel into two bytes although libjpeg reports three components: a width of 10
  // needs 20 bytes a row, not 30.
  const size_t stride = static_cast<size_t>(img.width) * (spec.out == DecodeOut::kRGB565 ? 2 : img.channels);
  img.pixels.resize(stride * img.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  img.ok = true;
  return img;
}

Coefficients read_coefficients(const Bytes& jpeg) {
  Coefficients out;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Decodes the entropy-coded data of the whole file but does no dequantisation or inverse DCT.
  // The arrays belong to cinfo and are gone once it is finished or destroyed.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int q = 0; q < NUM_QUANT_TBLS && q < 4; ++q) {
    if (cinfo.quant_tbl_ptrs[q] == nullptr) continue;
    for (int k = 0; k < 64; ++k) out.quant[q][k] = cinfo.quant_tbl_ptrs[q]->quantval[k];
  }
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    jpeg_component_info* comp = &cinfo.comp_info[ci];
    Coefficients::Component c;
    c.h = comp->h_samp_factor;
    c.v = comp->v_samp_factor;
    c.width_in_blocks = static_cast<int>(comp->width_in_blocks);
    c.height_in_blocks = static_cast<int>(comp->height_in_blocks);
    c.quant_table = comp->quant_tbl_no;
    c.blocks.resize(static_cast<size_t>(c.width_in_blocks) * c.height_in_blocks * 64);
    for (int by = 0; by < c.height_in_blocks; ++by) {
      // One block row is mapped at a time, read-only (FALSE), and rows is good just until the next
      // access, hence the copy.
      JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], static_cast<JDIMENSION>(by), 1, FALSE);
      for (int bx = 0; bx < c.width_in_blocks; ++bx) {
        // With 4 blocks per row, block bx = 2 of row by = 1 starts at (1 * 4 + 2) * 64 = 384.
        std::memcpy(&c.blocks[(static_cast<size_t>(by) * c.width_in_blocks + bx) * 64], rows[0][bx],
                    64 * sizeof(int16_t));
      }
    }
    out.components.push_back(std::move(c));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.ok = true;
  return out;
}

namespace {

// Moves quantised coefficients from src to dst without going through pixels, so they keep their
// values. A non-null script takes precedence over progressive.
Bytes transcode(const Bytes& jpeg, bool progressive, bool optimize, int restart_interval,
                const std::vector<ScanSpec>* script) {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  ErrorMgr err_src, err_dst;
  src.err = jpeg_std_error(&err_src.pub);
  err_src.pub.error_exit = on_error;
  err_src.pub.emit_message = on_message;
  dst.err = jpeg_std_error(&err_dst.pub);
  err_dst.pub.error_exit = on_error;
  err_dst.pub.emit_message = on_message;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool dst_made = false;
  if (setjmp(err_src.jump) || setjmp(err_dst.jump)) {
    if (dst_made) jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::free(out);
    throw std::runtime_error("libjpeg transcode failed");
  }
  jpeg_create_decompress(&src);
  jpeg_mem_src(&src, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&src, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&src);
  jpeg_create_compress(&dst);
  dst_made = true;
  jpeg_mem_dest(&dst, &out, &out_size);
  // Copies size, colour space, sampling and quantisation tables and resets the rest to defaults,
  // so the scan and restart settings must come after it.
  jpeg_copy_critical_parameters(&src, &dst);
  std::vector<jpeg_scan_info> scans;
  if (script != nullptr) {
    scans = scan_infos(*script);
    dst.scan_info = scans.data();
    dst.num_scans = static_cast<int>(scans.size());
  } else if (progressive) {
    jpeg_simple_progression(&dst);
  }
  dst.optimize_coding = optimize ? TRUE : FALSE;
  dst.restart_interval = static_cast<unsigned int>(restart_interval);
  // coefs live in src's memory and are read while dst is being written, so src is finished after
  // dst.
  jpeg_write_coefficients(&dst, coefs);
  jpeg_finish_compress(&dst);
  jpeg_destroy_compress(&dst);
  jpeg_finish_decompress(&src);
  jpeg_destroy_decompress(&src);
  Bytes result(out, out + out_size);
  std::free(out);
  return result;
}

}  // namespace

Bytes transcode_jpeg(const Bytes& jpeg, bool progressive, bool optimize, int restart_interval) {
  return transcode(jpeg, progressive, optimize, restart_interval, nullptr);
}

// The script itself decides the mode: scans with ss = 0 and se = 63 stay sequential, while a
// narrower band makes libjpeg write a progressive file.
Bytes transcode_jpeg(const Bytes& jpeg, const std::vector<ScanSpec>& scans,
                     int restart_interval) {
  return transcode(jpeg, false, false, restart_interval, &scans);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/zorvi-test-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

// FTW_DEPTH visits the contents before the folder holding them, as remove fails on a folder that
// is not empty. FTW_PHYS has symbolic links removed themselves rather than followed.
TempDir::~TempDir() {
  ::nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string& name, const Bytes& data) const {
  std::string p = path_ + "/" + name;
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + p);
  // Empty data still leaves an empty file; data() may be null then.
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  return p;
}

}  // namespace zv::test
