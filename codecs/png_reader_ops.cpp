// The exported operations of the region path's row reader and index, on
// libpng readers of onDecodeZPNGInit. The row reader of such a reader is
// made by zpng_read_update_info (or by the region handle); the operations
// that need one return 0 without it.
#include "codecs/png_row_reader.h"
#include "frame/os_wrappers.h"
#include "transform/transform.h"
#include "zorvi/zpng_region.h"

using zv::codecs::ZPNGRowReader;
using zv::codecs::row_reader_of;

extern "C" {

// The row buffer is one row of width x 4 bytes, for example 400 bytes at width 100. It belongs to
// the caller even when the index build fails, so it must be released with ZORVIKIVO_OsFree on both
// outcomes, as the region handle's build does. A failed allocation leaves the pointer null and
// does not stop the index build.
int32_t zpng_build_index(ZpngReader reader, uint8_t** row_buffer_out) {
  if (row_buffer_out != nullptr) *row_buffer_out = nullptr;
  ZPNGRowReader* rr = row_reader_of(reader);
  if (rr == nullptr) return 0;
  size_t bytes = 0;
  if (row_buffer_out != nullptr &&
      zv::transform::image_bytes(static_cast<int32_t>(rr->width), 1, 4, &bytes)) {
    *row_buffer_out = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes));
  }
  return zv::codecs::build_index(rr) ? 1 : 0;
}

// Both readers need a row reader already. A reader cannot be its own source, so passing the same
// one twice gives 0.
int32_t zpng_build_index2(ZpngReader reader, ZpngReader source_reader) {
  ZPNGRowReader* rr = row_reader_of(reader);
  const ZPNGRowReader* source = row_reader_of(source_reader);
  if (rr == nullptr || source == nullptr || rr == source) return 0;
  return zv::codecs::copy_index(rr, source) ? 1 : 0;
}

int32_t zpng_get_instance(ZpngReader reader, ZpngReader source_reader) {
  if (reader == nullptr || source_reader == nullptr) return 0;
  return zpng_build_index2(reader, source_reader);
}

// The && binds tighter than the ?:, so a missing row reader gives 0 without configure_decoder
// being called.
int32_t zpng_configure_decoder(ZpngReader reader, int32_t* row, int32_t pass) {
  ZPNGRowReader* rr = row_reader_of(reader);
  return rr != nullptr && zv::codecs::configure_decoder(rr, row, pass) ? 1 : 0;
}

int32_t zpng_set_read_offset(ZpngReader reader, uint32_t chunk_offset, uint32_t bytes_left) {
  ZPNGRowReader* rr = row_reader_of(reader);
  return rr != nullptr && zv::codecs::set_read_offset(rr, chunk_offset, bytes_left) ? 1 : 0;
}

// With a row reader the move goes through source_seek, which keeps rr->offset in step and refuses
// an offset past a memory source. Calling fields->seek directly in that case would leave the
// recorded offset stale.
int32_t zpng_seek_data(ZpngReader reader, uint32_t offset) {
  zv::codecs::PngReaderFields* fields = zv::codecs::png_reader_fields(reader);
  if (fields == nullptr || fields->seek == nullptr) return 0;  // no seek function
  if (ZPNGRowReader* rr = fields->row_reader) return zv::codecs::source_seek(rr, offset) ? 1 : 0;
  fields->seek(reader, offset);
  return 1;
}

// source_seek calls this same pointer, so a null fn also makes rows_start and set_read_offset
// fail.
void zpng_set_seek_fn(ZpngReader reader, ZpngSeekFn fn) {
  if (zv::codecs::PngReaderFields* fields = zv::codecs::png_reader_fields(reader)) fields->seek = fn;
}

// Returns the width of the pass in pixels. 0 can mean no row reader, a pass out of range, or a
// valid pass that holds no column of a narrow image.
uint32_t png_set_interlaced_pass(ZpngReader reader, int32_t pass) {
  ZPNGRowReader* rr = row_reader_of(reader);
  return rr != nullptr ? zv::codecs::set_pass(rr, pass) : 0;
}

// Returns 1 only when the stored CRC was read and differs. A short read gives 0, the same as a
// match.
int32_t png_opt_crc_finish(ZpngReader reader, uint32_t n) {
  ZPNGRowReader* rr = row_reader_of(reader);
  if (rr == nullptr) return 0;
  bool failed = false;
  const bool differs = zv::codecs::crc_finish(rr, n, &failed);
  return differs && !failed ? 1 : 0;
}

ZpngReader zpng_create_read_struct(const char* version, void* error_ptr, ZpngMessageFn error_fn,
                                   ZpngMessageFn warn_fn) {
  return png_create_read_struct(version, error_ptr, error_fn, warn_fn);
}

ZpngReader zpng_create_read_struct_2(const char* version, void* error_ptr, ZpngMessageFn error_fn,
                                     ZpngMessageFn warn_fn, void* mem_ptr, ZpngMallocFn malloc_fn,
                                     ZpngFreeFn free_fn) {
  return png_create_read_struct_2(version, error_ptr, error_fn, warn_fn, mem_ptr, malloc_fn, free_fn);
}

int32_t zpng_read_data(ZpngReader reader, uint8_t* dst, uint32_t n) {
  ZPNGRowReader* rr = row_reader_of(reader);
  if (rr == nullptr || (dst == nullptr && n != 0)) return 0;  // no read function
  return zv::codecs::source_read(rr, dst, n) ? 1 : 0;
}

// Delivers inflated bytes, filter bytes included, and leaves the row counter alone;
// zpng_read_finish_row steps that.
int32_t zpng_read_IDAT_data(ZpngReader reader, uint8_t* out, uint32_t n) {
  ZPNGRowReader* rr = row_reader_of(reader);
  if (rr == nullptr || (out == nullptr && n != 0)) return 0;
  return zv::codecs::read_idat_data(rr, out, n) ? 1 : 0;
}

int32_t zpng_read_finish_row(ZpngReader reader) {
  ZPNGRowReader* rr = row_reader_of(reader);
  // After the last row pass equals passes, and stepping further would run the end-of-data work
  // again.
  if (rr == nullptr || !rr->rows_ready || rr->pass >= rr->passes) return 0;
  return zv::codecs::finish_row(rr) ? 1 : 0;
}

int32_t zpng_read_finish_IDAT(ZpngReader reader) {
  ZPNGRowReader* rr = row_reader_of(reader);
  return rr != nullptr && rr->rows_ready && zv::codecs::finish_idat(rr) ? 1 : 0;
}

// Meant to be called around the index: the first call makes the row reader and returns 1 without
// starting rows while there is no index. Once an index is set, the next call runs rows_start, and
// calls after that change nothing.
int32_t zpng_read_update_info(ZpngReader reader, ZpngInfo info) {
  ZPNGRowReader* rr = row_reader_of(reader);
  if (rr == nullptr) rr = zv::codecs::row_reader_make(reader, info);
  if (rr == nullptr) return 0;
  if (rr->index != nullptr && !rr->rows_ready) return zv::codecs::rows_start(rr) ? 1 : 0;
  return 1;
}

void zpng_destroy_read_struct(ZpngReader* reader, ZpngInfo* info, ZpngInfo* end_info) {
  if (reader != nullptr && *reader != nullptr) {
    // The row reader goes first because its release still writes to the reader's fields, which
    // png_reader_destroy frees. The end info record also needs the live reader to be destroyed.
    zv::codecs::row_reader_free(row_reader_of(*reader));
    if (end_info != nullptr && *end_info != nullptr) png_destroy_info_struct(*reader, end_info);
  }
  if (end_info != nullptr) *end_info = nullptr;
  zv::codecs::png_reader_destroy(reader, info);
}

}  // extern "C"
