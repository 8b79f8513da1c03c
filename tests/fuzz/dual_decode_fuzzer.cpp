// Fuzz target of the two-thread decode: the input is a JPEG and an option
// tail (format, scale, memory or path input, rotation). The image is decoded
// on one thread and by two dualdecode_jpeg threads over two states. Every
// input must be handled safely; when libjpeg-turbo reads the file without an
// error or warning and both decodes succeed, the outputs must be equal. (On
// damaged data the skip walk and the row decoders may part ways, as they do
// in a single-thread decode that skips rows above a window, so damaged files
// are checked for safety only.)
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "frame/dec_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/jpeg/opened_state.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

using zv::fuzz::Block;

constexpr int32_t kFormats[] = {ZV_COLOR_RGBA8888, ZV_COLOR_RGB565, ZV_COLOR_BGRA8888,
                                ZV_COLOR_ARGB8888};

struct QuietError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<QuietError*>(cinfo->err)->jump, 1); }
void no_message(j_common_ptr) {}

// Whether libjpeg-turbo reads the whole file without an error or a warning.
bool clean_for_libjpeg(const uint8_t* jpeg, size_t size) {
  jpeg_decompress_struct cinfo;
  QuietError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.output_message = no_message;
  std::vector<uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  const bool clean = err.pub.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return clean;
}

DecInfo* open_record(const Block& jpeg, bool by_path, int32_t format, uint32_t options,
                     std::string* path) {
  if (!by_path) {
    return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.get(),
                                   static_cast<int32_t>(jpeg.size()), format, options);
  }
  char name[] = "/tmp/zv_dual_fuzz_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return nullptr;
  const bool written = write(fd, jpeg.get(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
  close(fd);
  *path = name;
  if (!written) return nullptr;
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path->c_str()), 0, format,
                                 options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t opt = in.tail8();
  if (in.size() < 4 || in.size() > (4u << 20)) return 0;
  Block jpeg(in.data(), in.size());
  if (jpeg.get() == nullptr) return 0;
  const int32_t format = kFormats[opt & 3];
  const uint32_t denom = 1u << ((opt >> 2) & 3);  // 1, 2, 4, 8
  const bool by_path = (opt & 0x10) != 0;
  const uint32_t options = (opt & 0x20) != 0 ? 4u : 0u;  // turned a quarter
  const uint32_t bpp = format == ZV_COLOR_RGB565 ? 2 : 4;

  std::string path;
  DecInfo* dec = open_record(jpeg, by_path, format, options, &path);
  ImageInfo info{};
  if (dec != nullptr && ZORVIKIVO_JpgParser(dec, &info) == 1 && info.width > 0 &&
      info.height > 0 &&
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <=
          zv::fuzz::kMaxPixels) {
    uint32_t w = (static_cast<uint32_t>(info.width) + denom - 1) / denom;
    uint32_t h = (static_cast<uint32_t>(info.height) + denom - 1) / denom;
    if (options != 0) std::swap(w, h);
    const size_t bytes = size_t{w} * h * bpp;
    Block single(bytes);
    Block dual(bytes);
    if (single.get() != nullptr && dual.get() != nullptr) {
      std::memset(single.get(), 0x5C, bytes);
      std::memset(dual.get(), 0x5C, bytes);
      const int32_t single_ok = ZORVIKIVO_DecodeJPEG(dec, single.get(), w, h);
      std::memset(&dec->hand_off, 0, sizeof(dec->hand_off));
      zv::test::TwoThreadTasks two(dec, dual.get(), w, h, denom == 1 ? 0 : 1);
      if (two.opened()) {
        two.run_together();
        const KIVOJ_DualDecodeTask* tasks = two.task;
        zv::fuzz::consume(dual.get(), bytes);
        if (single_ok == 1 && tasks[0].result == 1 && tasks[1].result == 1 &&
            std::memcmp(single.get(), dual.get(), bytes) != 0 &&
            clean_for_libjpeg(jpeg.get(), jpeg.size())) {
          std::abort();  // the two threads' image differs from the single-thread one
        }
      }
    }
  }
  if (dec != nullptr) ZORVIKIVO_DestroyDecInfo(dec);
  if (!path.empty()) unlink(path.c_str());
  return 0;
}
