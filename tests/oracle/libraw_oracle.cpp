/*
 * Runs LibRaw over a file in memory and copies out either its unpacked sensor samples or its
 * bilinear demosaic. Both calls open and unpack through open_unpacked and own the LibRaw object in
 * a Handle, which frees it on every return path. Without ZV_HAVE_LIBRAW, stubs return default
 * results.
 */
#include "tests/oracle/libraw_oracle.h"

#ifdef ZV_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

namespace zv::test {

#ifdef ZV_HAVE_LIBRAW

namespace {

struct Handle {
  libraw_data_t* d = libraw_init(0);
  ~Handle() {
    if (d != nullptr) libraw_close(d);
  }
};

bool open_unpacked(Handle& h, const std::vector<uint8_t>& file, std::string* error) {
  if (h.d == nullptr) {
    *error = "libraw_init failed";
    return false;
  }
  int r = libraw_open_buffer(h.d, const_cast<uint8_t*>(file.data()), file.size());
  // The argument type brings in LibRaw's global libraw_unpack through argument-dependent lookup,
  // beside the function of the same name in this namespace.
  if (r == LIBRAW_SUCCESS) r = libraw_unpack(h.d);
  if (r != LIBRAW_SUCCESS) {
    *error = libraw_strerror(r);
    return false;
  }
  return true;
}

}  // namespace

bool have_libraw() { return true; }

LibRawRaw libraw_unpack(const std::vector<uint8_t>& file) {
  LibRawRaw out;
  Handle h;
  if (!open_unpacked(h, file, &out.error)) return out;
  const libraw_rawdata_t& raw = h.d->rawdata;
  out.width = raw.sizes.raw_width;
  out.height = raw.sizes.raw_height;
  out.black = h.d->color.black;
  out.maximum = h.d->color.maximum;
  const size_t n = static_cast<size_t>(out.width) * out.height;
  // The pointer that is set tells the sample layout. n counts pixels, so the 3- and 4-sample
  // layouts copy 3 * n and 4 * n values.
  if (raw.raw_image != nullptr) {
    out.planes = 1;
    out.samples.assign(raw.raw_image, raw.raw_image + n);
  } else if (raw.color3_image != nullptr) {
    out.planes = 3;
    out.samples.assign(&raw.color3_image[0][0], &raw.color3_image[0][0] + 3 * n);
  } else if (raw.color4_image != nullptr) {
    out.planes = 4;
    out.samples.assign(&raw.color4_image[0][0], &raw.color4_image[0][0] + 4 * n);
  } else {
    out.error = "no raw samples";
    return out;
  }
  out.ok = true;
  return out;
}

LibRawImage libraw_bilinear(const std::vector<uint8_t>& file) {
  LibRawImage out;
  Handle h;
  if (h.d == nullptr) return out;
  libraw_output_params_t& p = h.d->params;
  // These settings act in libraw_dcraw_process, so they have to be in place before it runs.
  p.user_qual = 0;
  for (float& m : p.user_mul) m = 1.0f;
  p.use_camera_wb = 0;
  p.use_auto_wb = 0;
  p.output_color = 0;
  p.output_bps = 16;
  p.gamm[0] = p.gamm[1] = 1.0;
  p.no_auto_bright = 1;
  p.highlight = 0;
  if (!open_unpacked(h, file, &out.error)) return out;
  const int r = libraw_dcraw_process(h.d);
  if (r != LIBRAW_SUCCESS) {
    out.error = libraw_strerror(r);
    return out;
  }
  out.width = h.d->sizes.iwidth;
  out.height = h.d->sizes.iheight;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
    // image holds four values per pixel; the fourth is dropped.
    for (int c = 0; c < 3; ++c) out.rgb[3 * i + c] = h.d->image[i][c];
  }
  out.ok = true;
  return out;
}

#else

bool have_libraw() { return false; }
LibRawRaw libraw_unpack(const std::vector<uint8_t>&) { return {}; }
LibRawImage libraw_bilinear(const std::vector<uint8_t>&) { return {}; }

#endif

}  // namespace zv::test
