// The check the encoder targets make of every JPEG they are handed: it
// decodes in libjpeg-turbo without an error or a warning, at the size given.
#ifndef ZORVI_TESTS_FUZZ_ENCODED_JPEG_CHECK_H_
#define ZORVI_TESTS_FUZZ_ENCODED_JPEG_CHECK_H_

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace zv::fuzz {
namespace detail {

struct Err {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings = 0;
};
inline void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Err*>(cinfo->err)->jump, 1); }
inline void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<Err*>(cinfo->err)->warnings;
}

}  // namespace detail

// Decodes the whole image; aborts on an error, a warning or a wrong size.
inline void check_decodes(const uint8_t* jpeg, size_t size, uint32_t w, uint32_t h) {
  jpeg_decompress_struct cinfo;
  detail::Err err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = detail::on_error;
  err.pub.emit_message = detail::on_message;
  if (setjmp(err.jump)) {
    std::fprintf(stderr, "libjpeg-turbo refused the encoder's output\n");
    std::abort();
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h) std::abort();
  uint8_t* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * cinfo.output_components));
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, &row, 1);
  std::free(row);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.warnings != 0) std::abort();
}

}  // namespace zv::fuzz

#endif  // ZORVI_TESTS_FUZZ_ENCODED_JPEG_CHECK_H_
