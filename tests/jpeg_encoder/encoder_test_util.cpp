/*
 * Drives the encoder through its set-up, header, iMCU row and trailer calls with memory, file or
 * callback output, and collects the bytes and error state. A second path runs only the sample
 * fetch and returns planes that libjpeg can encode as raw data, so both encoders can be compared
 * on identical samples. The libjpeg decode and encode share an error manager that jumps back to
 * the caller instead of ending the process. The remaining helpers split a stream into segments,
 * locate differences and make repeatable noise.
 */
#include "tests/jpeg_encoder/encoder_test_util.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "frame/os_wrappers.h"

namespace zv::test {
namespace {

// pub must stay the first member: libjpeg holds a pointer to it, and the handlers cast that
// pointer back to Err.
struct Err {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings = 0;
};

// libjpeg requires error_exit not to return. The text is formatted before the jump, while the
// library object still holds the error's details.
void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<Err*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg passes a negative level for warnings about corrupt data; trace messages, level 0 and up,
// are dropped.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<Err*>(cinfo->err)->warnings;
}

// Shared body of the three encode helpers. For memory output it takes over desc.buffer and frees
// it on both paths; a file stays open for the caller to close.
EncodeResult run(JpegEncParam param, int32_t quality, EncOutputDesc desc, const HuffSpecArea* tables,
                 EncWriteCallback callback, void* context) {
  EncodeResult res;
  // Works on a copy, so setting the quality leaves the caller's tables unchanged.
  HuffSpecArea area{};
  if (tables != nullptr) area = *tables;
  area.quality = quality;
  JEInfo* s = __ivo_jpeg_enc_initiaize(&param, &desc, &area, nullptr);
  if (s == nullptr) {
    res.error = param.error_out;
    if (desc.kind == ZV_ENC_OUTPUT_MEMORY) ZORVIKIVO_OsFree(desc.buffer);
    return res;
  }
  res.made = true;
  res.interval = s->restart_interval;
  // Installed ahead of the header call so that the header bytes reach the callback too.
  if (callback != nullptr) zv::jpegenc::set_stream_callback(s, callback, context);
  __ivo_jpeg_enc_make_header(s);
  for (uint32_t r = 0; r < s->total_imcu_rows; ++r) __ivo_jpeg_enc_process_image_data(s);
  __ivo_jpeg_enc_make_end_mark(s);
  // Everything needed from the state is copied out before it is released. The loop above does not
  // stop on an error; the code is read once, after the trailer.
  res.error = s->error_code;
  if (desc.kind == ZV_ENC_OUTPUT_MEMORY) {
    // The sink's buffer is used rather than desc.buffer, because the sink may have outgrown the
    // starting block.
    res.jpeg.assign(s->sink->buffer, s->sink->buffer + s->sink->total);
    ZORVIKIVO_OsFree(s->sink->buffer);
  }
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return res;
}

// Appends each chunk, counts the call and reports all bytes as taken.
int32_t collect(void* context, const uint8_t* bytes, uint32_t count) {
  auto* out = static_cast<std::pair<Bytes*, int*>*>(context);
  out->first->insert(out->first->end(), bytes, bytes + count);
  ++*out->second;
  return static_cast<int32_t>(count);
}

}  // namespace

JpegEncParam packed_param(uint32_t width, int32_t height, uint32_t format, uint8_t* input) {
  JpegEncParam p{};
  p.width = width;
  p.height = height;
  p.color_format = format;
  p.packed_input = input;
  return p;
}

EncodeResult encode_memory(JpegEncParam param, int32_t quality, uint32_t capacity,
                           const HuffSpecArea* tables) {
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_MEMORY;
  desc.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(capacity));
  desc.capacity = capacity;
  return run(param, quality, desc, tables, nullptr, nullptr);
}

// The file is closed before it is reopened so that buffered bytes reach it, and dir must live
// until the reading ends because it holds the path.
EncodeResult encode_file(JpegEncParam param, int32_t quality) {
  TempDir dir;
  const std::string path = dir.path() + "/out.jpg";
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_FILE;
  desc.file = std::fopen(path.c_str(), "wb");
  EncodeResult res = run(param, quality, desc, nullptr, nullptr, nullptr);
  std::fclose(desc.file);
  FILE* f = std::fopen(path.c_str(), "rb");
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) res.jpeg.insert(res.jpeg.end(), chunk, chunk + n);
  std::fclose(f);
  return res;
}

// out and ctx live in this frame, which outlasts the encode. run fills jpeg only for memory
// output, so it is set here.
EncodeResult encode_stream(JpegEncParam param, int32_t quality, int* calls) {
  Bytes out;
  *calls = 0;
  std::pair<Bytes*, int*> ctx{&out, calls};
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_STREAM;
  EncodeResult res = run(param, quality, desc, nullptr, collect, &ctx);
  res.jpeg = out;
  return res;
}

// A failed set-up returns a Planes with count 0.
Planes fetched_samples(JpegEncParam param) {
  Planes out;
  HuffSpecArea area{};
  area.quality = 90;
  EncOutputDesc desc{};
  desc.kind = ZV_ENC_OUTPUT_MEMORY;
  desc.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(2048));
  desc.capacity = 2048;
  JEInfo* s = __ivo_jpeg_enc_initiaize(&param, &desc, &area, nullptr);
  if (s == nullptr) {
    ZORVIKIVO_OsFree(desc.buffer);
    return out;
  }
  out.count = s->num_components;
  for (int c = 0; c < out.count; ++c) {
    const auto& comp = s->components[c];
    out.h[c] = comp.h;
    out.v[c] = comp.v;
    out.width[c] = comp.padded_width;
    // Whole iMCU rows are kept: three of 16 sample rows each make a plane 48 rows high, even if
    // the image ends sooner.
    out.height[c] = s->total_imcu_rows * comp.rows_per_imcu;
    out.p[c].resize(static_cast<size_t>(out.width[c]) * out.height[c]);
  }
  // Fetch only: the pass slot is emptied, the counters stepped by hand.
  s->coefficient_pass = nullptr;
  for (uint32_t r = 0; r < s->total_imcu_rows; ++r) {
    __ivo_jpeg_enc_process_image_data(s);
    for (int c = 0; c < out.count; ++c) {
      const auto& comp = s->components[c];
      for (uint32_t y = 0; y < comp.rows_per_imcu; ++y) {
        // Each fetch is read through the same row pointers, so the rows are copied out before the
        // next one. With 8 rows per iMCU, r 2 and y 3 go to plane row 19.
        std::memcpy(&out.p[c][(static_cast<size_t>(r) * comp.rows_per_imcu + y) * out.width[c]],
                    s->samples->rows[c][y], out.width[c]);
      }
    }
    ++s->coef->imcu_row;
    __ivo_jpeg_enc_setup_imcu(s);
  }
  ZORVIKIVO_OsFree(s->sink->buffer);
  __ivo_jpeg_enc_release_mem(s);
  ZORVIKIVO_OsFree(s);
  return out;
}

StrictDecode decode_strict(const Bytes& jpeg) {
  StrictDecode res;
  jpeg_decompress_struct cinfo;
  Err err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  // The jump target and handlers are in place before the create call, which can itself report an
  // error.
  if (setjmp(err.jump)) {
    res.error = err.message;
    res.warnings = err.warnings;
    jpeg_destroy_decompress(&cinfo);
    return res;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header sets the decoding defaults, so these choices must follow it and precede
  // jpeg_start_decompress.
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  res.width = static_cast<int>(cinfo.output_width);
  res.height = static_cast<int>(cinfo.output_height);
  res.components = cinfo.output_components;
  // One row is reused, since only the size, the warnings and the success of the decode are kept.
  std::vector<uint8_t> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Read after the finish call, which reads on to the end of the image and can still add warnings.
  res.warnings = err.warnings;
  res.ok = true;
  return res;
}

Bytes libjpeg_encode_samples(const Planes& planes, uint32_t width, uint32_t height, int quality,
                             uint32_t restart_interval) {
  jpeg_compress_struct cinfo;
  Err err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = on_message;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer libjpeg allocates and grows its own, which is released with free.
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = planes.count;
  cinfo.in_color_space = planes.count == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  // Needs in_color_space to be set already, and resets the fields assigned below it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, planes.count == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  // Raw input skips colour conversion and downsampling, so the planes are coded as given.
  cinfo.raw_data_in = TRUE;
  cinfo.restart_interval = restart_interval;
  // Must follow jpeg_set_colorspace, which writes its own sampling factors.
  for (int c = 0; c < planes.count; ++c) {
    cinfo.comp_info[c].h_samp_factor = planes.h[c];
    cinfo.comp_info[c].v_samp_factor = planes.v[c];
  }
  jpeg_start_compress(&cinfo, TRUE);
  int vmax = 1;
  for (int c = 0; c < planes.count; ++c) vmax = planes.v[c] > vmax ? planes.v[c] : vmax;
  // Each jpeg_write_raw_data call takes one full iMCU row. For 4:2:0 that is 16 luma and 8 chroma
  // rows; at y 32 luma starts at row 32 and chroma at row 16.
  const uint32_t rows_per_pass = 8u * vmax;
  std::vector<JSAMPROW> ptrs[3];
  for (uint32_t y = 0; y < cinfo.image_height; y += rows_per_pass) {
    JSAMPARRAY arrays[3];
    for (int c = 0; c < planes.count; ++c) {
      const uint32_t rows = 8u * planes.v[c];
      const uint32_t first = y / rows_per_pass * rows;
      ptrs[c].resize(rows);
      for (uint32_t r = 0; r < rows; ++r) {
        ptrs[c][r] = const_cast<uint8_t*>(&planes.p[c][static_cast<size_t>(first + r) * planes.width[c]]);
      }
      arrays[c] = ptrs[c].data();
    }
    jpeg_write_raw_data(&cinfo, arrays, rows_per_pass);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // libjpeg stores the final pointer and size when it finishes, so the copy must come after that.
  Bytes result(out, out + out_size);
  std::free(out);
  return result;
}

// Starts behind the two SOI bytes and stops at a segment that would run past the end. The length
// field counts its own two bytes: a length of 67 gives a 65-byte payload and a step of 69.
Parsed parse_jpeg(const Bytes& jpeg) {
  Parsed p;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t m = jpeg[i + 1];
    const size_t len = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (i + 2 + len > jpeg.size()) break;
    p.segments.push_back({m, Bytes(jpeg.begin() + static_cast<long>(i + 4),
                                   jpeg.begin() + static_cast<long>(i + 2 + len))});
    i += 2 + len;
    if (m == 0xDA) {
      const bool ends = jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9;
      p.eoi = ends;
      // Takes everything after the SOS header, restart markers included; without a trailing EOI it
      // runs to the last byte.
      p.scan.assign(jpeg.begin() + static_cast<long>(i), jpeg.end() - (ends ? 2 : 0));
      break;
    }
  }
  return p;
}

// Matches the bytes FF DB anywhere after SOI, not just at segment starts, and gives an empty
// result when there are none.
Bytes from_first_dqt(const Bytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return Bytes(jpeg.begin() + static_cast<long>(i), jpeg.end());
  }
  return {};
}

std::string first_byte_difference(const Bytes& a, const Bytes& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      char buf[96];
      std::snprintf(buf, sizeof(buf), "byte %zu: %02X vs %02X (sizes %zu, %zu)", i, a[i], b[i],
                    a.size(), b.size());
      return buf;
    }
  }
  // Reached when one string is a prefix of the other, so only the lengths can differ.
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  return {};
}

Bytes noise_bytes(size_t n, uint32_t seed) {
  Bytes b(n);
  // Adding 1 makes seed 0 start at 1; a zero state would stay zero through every shift and xor.
  uint32_t s = seed * 2654435761u + 1;
  for (auto& v : b) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = static_cast<uint8_t>(s >> 7);
  }
  return b;
}

}  // namespace zv::test
