// The libpng reader of the PNG glue: set-up with the codec's allocator and
// error exit, the memory and file sources, the fields kept beside the
// reader, and destruction.
#include "codecs/png_reader.h"

#include <csetjmp>
#include <cstring>

#include "frame/os_wrappers.h"

namespace zv::codecs {
namespace {

// libpng's memory pointer of every reader made here; tells our readers from
// others before their fields are used.
const int kReaderTag = 0;

// Largest block libpng gets. Its own buffers of an accepted image are far
// smaller (rows of at most 30000 pixels, chunks of at most 8 MB), but it
// sizes the buffer of an oversized ancillary chunk from the declared length
// before reading it; refused, the chunk is skipped or the read fails.
constexpr png_alloc_size_t kLibraryBlockLimit = 32u << 20;

// Also serves preBufferIterAlloc through png_malloc_warn, so that block has the same limit:
// 33554432 bytes pass, one more gives null.
png_voidp png_alloc(png_structp, png_alloc_size_t size) {
  return size <= kLibraryBlockLimit ? ZORVIKIVO_OsMalloc(size) : nullptr;
}
void png_release(png_structp, png_voidp block) { ZORVIKIVO_OsFree(block); }

// libpng warns about ancillary chunks it drops (bad CRC, bad profile); the
// codec does not log, so warnings are dropped too.
void png_warning_ignored(png_structp, png_const_charp) {}

// Read callback of file sources. png_error does not return: it reaches onZPNGError, which jumps to
// the setjmp in png_guarded, so libpng never goes on with a half-filled buffer.
void file_read_fn(png_structp reader, png_bytep dst, size_t n) {
  PngReaderFields* fields = png_reader_fields(reader);
  if (fields == nullptr || fields->file == nullptr ||
      ZORVIKIVO_OsFread(dst, 1, n, fields->file) != n) {
    png_error(reader, "short read");
  }
}

// libpng takes the names as 5-byte records, four letters and a zero. The literal's own terminator
// closes the last one: 3 x 5 = 15 bytes.
constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
// Must equal the number of names above, since libpng steps through the list by this count.
constexpr int kTextChunkCount = 3;

// Carries the info pointer through the single void* context of png_guarded.
struct InitStep {
  png_infop info;
};

// Registers the transforms that bring every colour type to four 8-bit samples per pixel, the
// layout decode() sizes its rows for. A 2-bit palette image without tRNS, for example, is unpacked
// to one index per byte, looked up as RGB, then given 0xFF as alpha. Must run under png_guarded,
// because png_read_info fails by longjmp.
void read_header_and_set_transforms(png_structp png, void* context) {
  png_infop info = static_cast<InitStep*>(context)->info;
  // A count of 0 sets the default for unknown chunks; the call below makes the exception for the
  // listed names.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  // Text chunks are never read back, and up to a thousand of them could each
  // inflate to megabytes: skip them unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, kTextChunkCount);
  png_set_read_status_fn(png, nullptr);
  // Reads up to the first IDAT. The choices below depend on IHDR and tRNS, so this has to come
  // first.
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  // Palette images carry the colour bit, so this is true only for gray and gray with alpha.
  const bool gray = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  if (bit_depth == 16) png_set_strip_16(png);
  // Gives each 1, 2 or 4-bit pixel a byte of its own but leaves its value unscaled.
  if (bit_depth < 8) png_set_packing(png);
  if (gray) png_set_gray_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Scales the samples to the full range: a 2-bit 1 becomes 85 and a 3 becomes 255. Unpacking
  // alone would leave them nearly black.
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Turns a colour key or the palette's alpha entries into a real alpha channel.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

}  // namespace

// Recognises a reader by the address of kReaderTag; the tag's value plays no part. For a reader
// created elsewhere the error pointer could be anything, so the result is null and the accessors
// below fall back to their defaults.
PngReaderFields* png_reader_fields(png_structp reader) {
  if (reader == nullptr || png_get_mem_ptr(reader) != static_cast<const void*>(&kReaderTag)) return nullptr;
  return static_cast<PngReaderFields*>(png_get_error_ptr(reader));
}

// Runs body with libpng's error exit armed; false means that body was left by longjmp. The jump
// target is valid only until this function returns, so calls that may raise png_error belong
// inside body. A jump skips destructors, so body should keep what it owns in plain data reached
// through context, as DecodeJob does.
bool png_guarded(png_structp reader, void (*body)(png_structp reader, void* context),
                 void* context) {
  // setjmp gives 0 when arming and 1 when onZPNGError jumps back here.
  if (setjmp(png_jmpbuf(reader))) return false;
  body(reader, context);
  return true;
}

// Frees everything onDecodeZPNGInit made, and may be called with a null reader, a null info or
// after a failed init. A memory source stays with its owner.
void png_reader_destroy(png_structp* reader, png_infop* info) {
  if (reader == nullptr || *reader == nullptr) {
    if (info != nullptr) *info = nullptr;
    return;
  }
  // The record hangs from the reader's error pointer, so it must be fetched before the reader is
  // gone.
  PngReaderFields* fields = png_reader_fields(*reader);
  if (fields != nullptr && fields->pre_buffer_iter != nullptr) {
    // The block goes back through the reader's own png_free, which needs the reader alive.
    png_free(*reader, fields->pre_buffer_iter);
    fields->pre_buffer_iter = nullptr;
    fields->pre_buffer_len = 0;
  }
  png_destroy_read_struct(reader, info, nullptr);
  *reader = nullptr;
  if (info != nullptr) *info = nullptr;
  // The record goes last, because it is the reader's error and I/O pointer until the reader is
  // destroyed.
  if (fields != nullptr) {
    if (fields->file != nullptr) ZORVIKIVO_OsFclose(fields->file);
    ZORVIKIVO_OsFree(fields);
  }
}

// Reports the size and format as stored in the file, before the registered transforms. With a null
// reader or info, facts is left untouched.
bool png_header_facts(png_structp reader, png_infop info, PngHeaderFacts* facts) {
  if (reader == nullptr || info == nullptr) return false;
  facts->width = png_get_image_width(reader, info);
  facts->height = png_get_image_height(reader, info);
  facts->bit_depth = png_get_bit_depth(reader, info);
  facts->color_type = png_get_color_type(reader, info);
  facts->interlace = png_get_interlace_type(reader, info);
  return facts->width != 0 && facts->height != 0;
}

}  // namespace zv::codecs

using zv::codecs::PngReaderFields;
using zv::codecs::png_reader_fields;

extern "C" {

// read_fn picks the source: zpng_read_fn means source is memory of length bytes, null means source
// is a file path. A 0 result can still leave a reader in *reader_out, for instance after a bad
// header, so the caller has to call png_reader_destroy on failure too, as decode() does.
int32_t onDecodeZPNGInit(ZpngReader* reader_out, ZpngInfo* info_out, const void* source,
                         ZpngReadFn read_fn, uint32_t length) {
  if (reader_out == nullptr || info_out == nullptr) return 0;
  *reader_out = nullptr;
  *info_out = nullptr;
  // A memory source is read through zpng_read_fn only: the reader's I/O
  // pointer is the codec's field record, which no other callback knows.
  if (source == nullptr || (read_fn != nullptr && read_fn != zpng_read_fn)) return 0;
  auto* fields = static_cast<PngReaderFields*>(ZORVIKIVO_OsMalloc(sizeof(PngReaderFields)));
  if (fields == nullptr) return 0;
  // Zeroing makes file, buffer and pre_buffer_iter null, which later code tests to see what the
  // reader holds.
  std::memset(fields, 0, sizeof(*fields));
  const bool memory = read_fn != nullptr;
  if (memory) {
    // Borrowed, not copied: the memory must outlive the reader.
    fields->buffer = static_cast<const uint8_t*>(source);
    fields->buffer_len = length;
    fields->seek = zpng_seek_buffer_fn;
  } else {
    fields->file = ZORVIKIVO_OsFopen(static_cast<const char*>(source), "rb");
    if (fields->file == nullptr) {
      ZORVIKIVO_OsFree(fields);
      return 0;
    }
    fields->seek = zpng_seek_fn;
  }
  png_structp png = png_create_read_struct_2(
      PNG_LIBPNG_VER_STRING, fields, onZPNGError, zv::codecs::png_warning_ignored,
      const_cast<int*>(&zv::codecs::kReaderTag), zv::codecs::png_alloc, zv::codecs::png_release);
  // No reader exists to hang the record on, so png_reader_destroy could not find it; file and
  // record are released by hand.
  if (png == nullptr) {
    if (fields->file != nullptr) ZORVIKIVO_OsFclose(fields->file);
    ZORVIKIVO_OsFree(fields);
    return 0;
  }
  *reader_out = png;
  png_set_read_fn(png, fields, memory ? zpng_read_fn : zv::codecs::file_read_fn);
  png_infop info = png_create_info_struct(png);
  *info_out = info;
  if (info == nullptr) return 0;
  zv::codecs::InitStep step{info};
  return zv::codecs::png_guarded(png, zv::codecs::read_header_and_set_transforms, &step) ? 1 : 0;
}

// The position is tested before the subtraction, which is unsigned and would wrap if the position
// lay past the end. With 100 bytes and position 90, a read of 10 passes and one of 11 raises the
// error.
void zpng_read_fn(ZpngReader reader, uint8_t* dst, size_t n) {
  PngReaderFields* fields = png_reader_fields(reader);
  // A short read must not hand libpng bytes it never got.
  if (fields == nullptr || fields->buffer == nullptr || fields->io_buff_pos > fields->buffer_len ||
      n > fields->buffer_len - fields->io_buff_pos) {
    png_error(reader, "read past the end of the data");
  }
  std::memcpy(dst, fields->buffer + fields->io_buff_pos, n);
  fields->io_buff_pos += static_cast<uint32_t>(n);
}

// Takes an offset beyond the end without complaint; the next zpng_read_fn then raises the error.
void zpng_seek_buffer_fn(ZpngReader reader, uint32_t offset) {
  PngReaderFields* fields = png_reader_fields(reader);
  if (fields != nullptr) fields->io_buff_pos = offset;
}

void zpng_seek_fn(ZpngReader reader, uint32_t offset) {
  PngReaderFields* fields = png_reader_fields(reader);
  if (fields != nullptr && fields->file != nullptr) {
    ZORVIKIVO_OsFseek(fields->file, static_cast<long>(offset), SEEK_SET);
  }
}

// libpng requires that an error handler does not return. The message is dropped, and png_guarded
// reports the failure as false.
void onZPNGError(ZpngReader reader, const char*) { png_longjmp(reader, 1); }

// Meaningful for memory sources; file_read_fn does not advance this position.
uint32_t zpng_get_io_buff_pos(ZpngReader reader) {
  const PngReaderFields* fields = png_reader_fields(reader);
  return fields != nullptr ? fields->io_buff_pos : 0;
}

void zpng_set_io_buff_pos(ZpngReader reader, uint32_t value) {
  if (PngReaderFields* fields = png_reader_fields(reader)) fields->io_buff_pos = value;
}

// A file reader gives 0 here, while ~0u marks a reader that is not one of ours.
uint32_t zpng_get_buffer_len(ZpngReader reader) {
  const PngReaderFields* fields = png_reader_fields(reader);
  return fields != nullptr ? fields->buffer_len : ~0u;
}

// Moves the bound zpng_read_fn checks against, so value must not exceed the bytes really behind
// the buffer.
void zpng_set_buffer_len(ZpngReader reader, uint32_t value) {
  if (PngReaderFields* fields = png_reader_fields(reader)) fields->buffer_len = value;
}

// info is only tested for null. The matching setter ignores it altogether.
int32_t zpng_get_diff_cur_y(ZpngReader reader, ZpngInfo info) {
  const PngReaderFields* fields = info != nullptr ? png_reader_fields(reader) : nullptr;
  return fields != nullptr ? fields->diff_cur_y : -1;
}

int32_t zpng_get_y_sample(ZpngReader reader, ZpngInfo info) {
  const PngReaderFields* fields = info != nullptr ? png_reader_fields(reader) : nullptr;
  return fields != nullptr ? fields->y_sample : -1;
}

int32_t zpng_get_org_img_curr_y(ZpngReader reader, ZpngInfo info) {
  const PngReaderFields* fields = info != nullptr ? png_reader_fields(reader) : nullptr;
  return fields != nullptr ? fields->org_img_curr_y : -1;
}

void zpng_set_diff_cur_y(ZpngReader reader, ZpngInfo, int32_t value) {
  if (PngReaderFields* fields = png_reader_fields(reader)) fields->diff_cur_y = value;
}

void zpng_set_y_sample(ZpngReader reader, ZpngInfo, int32_t value) {
  if (PngReaderFields* fields = png_reader_fields(reader)) fields->y_sample = value;
}

void zpng_set_org_img_curr_y(ZpngReader reader, ZpngInfo, int32_t value) {
  if (PngReaderFields* fields = png_reader_fields(reader)) fields->org_img_curr_y = value;
}

void* zpng_get_pre_buffer_iter(ZpngReader reader) {
  const PngReaderFields* fields = png_reader_fields(reader);
  return fields != nullptr ? fields->pre_buffer_iter : nullptr;
}

// png_reader_destroy will pass the block to png_free, so it must come from this reader's libpng
// allocator.
void zpng_set_pre_buffer_iter(ZpngReader reader, void* block) {
  if (PngReaderFields* fields = png_reader_fields(reader)) {
    fields->pre_buffer_iter = static_cast<uint8_t*>(block);
    fields->pre_buffer_len = 0;  // size not known: copies trust the caller
  }
}

}  // extern "C"

namespace {

// The tRNS key of the reader, or null when the reader has none. `valid`
// says whether the pointers were usable at all.
const png_color_16* trans_key(png_structp reader, png_infop info, bool* valid) {
  *valid = reader != nullptr && info != nullptr;
  if (!*valid) return nullptr;
  png_color_16p key = nullptr;
  if (png_get_tRNS(reader, info, nullptr, nullptr, &key) == 0) return nullptr;
  return key;
}

// Shared by the colour getters: 0xFFFF for a null reader or info, 0 without tRNS. A key sample can
// itself be 0, so 0 does not prove that the key is absent.
uint16_t key_sample(ZpngReader reader, ZpngInfo info, uint16_t png_color_16::*sample) {
  bool valid = false;
  const png_color_16* key = trans_key(reader, info, &valid);
  if (!valid) return 0xFFFF;
  return key != nullptr ? key->*sample : 0;
}

}  // namespace

extern "C" {

uint16_t zpng_get_trans_color_red(ZpngReader reader, ZpngInfo info) {
  return key_sample(reader, info, &png_color_16::red);
}

uint16_t zpng_get_trans_color_green(ZpngReader reader, ZpngInfo info) {
  return key_sample(reader, info, &png_color_16::green);
}

uint16_t zpng_get_trans_color_blue(ZpngReader reader, ZpngInfo info) {
  return key_sample(reader, info, &png_color_16::blue);
}

uint16_t zpng_get_trans_color_gray(ZpngReader reader, ZpngInfo info) {
  return key_sample(reader, info, &png_color_16::gray);
}

uint16_t zpng_get_trans_color_index(ZpngReader reader, ZpngInfo info) {
  bool valid = false;
  const png_color_16* key = trans_key(reader, info, &valid);
  if (!valid) return 0xFFFF;
  return key != nullptr ? key->index : 0;
}

// A palette has at most 256 entries, so the count fits and cannot be confused with 0xFFFF.
uint16_t zpng_get_num_trans(ZpngReader reader, ZpngInfo info) {
  if (reader == nullptr || info == nullptr) return 0xFFFF;
  int num_trans = 0;
  if (png_get_tRNS(reader, info, nullptr, &num_trans, nullptr) == 0) return 0;
  return static_cast<uint16_t>(num_trans);
}

// Only the low 16 bits survive: row 65536 reads as 0.
uint16_t zpng_get_row_number(ZpngReader reader, ZpngInfo info) {
  if (reader == nullptr || info == nullptr) return 0xFFFF;
  return static_cast<uint16_t>(png_get_current_row_number(reader) & 0xFFFF);
}

int32_t zpng_is_iccp(ZpngReader reader, ZpngInfo info) {
  if (reader == nullptr || info == nullptr) return 0;
  // png_get_valid returns the flag bit itself, hence the reduction to 1 or 0.
  return png_get_valid(reader, info, PNG_INFO_iCCP) != 0 ? 1 : 0;
}

// Allocates once per reader. A later call keeps the existing block whatever n is: after 100,
// asking for 200 still returns 1, but a write of 200 bytes is then refused.
int32_t preBufferIterAlloc(ZpngReader reader, uint32_t n) {
  PngReaderFields* fields = png_reader_fields(reader);
  if (fields == nullptr) return 0;
  if (fields->pre_buffer_iter == nullptr) {
    // png_malloc_warn returns null on failure instead of leaving by longjmp.
    fields->pre_buffer_iter = static_cast<uint8_t*>(png_malloc_warn(reader, n));
    fields->pre_buffer_len = fields->pre_buffer_iter != nullptr ? n : 0;
  }
  return fields->pre_buffer_iter != nullptr ? 1 : 0;
}

// Copies to the start of the block each time, so a second write replaces the first rather than
// appending. A recorded length of 0 means unknown and switches the size check off.
int32_t preBufferIterWrite(ZpngReader reader, const void* src, uint32_t n) {
  PngReaderFields* fields = png_reader_fields(reader);
  if (fields == nullptr || fields->pre_buffer_iter == nullptr || (src == nullptr && n != 0) ||
      (fields->pre_buffer_len != 0 && n > fields->pre_buffer_len)) {
    return 0;
  }
  // memcpy must not get a null pointer even for zero bytes, and src may be null when n is 0.
  if (n != 0) std::memcpy(fields->pre_buffer_iter, src, n);
  return 1;
}

// Reads from the start and consumes nothing. n is checked against the block's size, not against
// how much was written.
int32_t preBufferIterRead(ZpngReader reader, void* dst, uint32_t n) {
  const PngReaderFields* fields = png_reader_fields(reader);
  if (fields == nullptr || fields->pre_buffer_iter == nullptr || (dst == nullptr && n != 0) ||
      (fields->pre_buffer_len != 0 && n > fields->pre_buffer_len)) {
    return 0;
  }
  if (n != 0) std::memcpy(dst, fields->pre_buffer_iter, n);
  return 1;
}

}  // extern "C"
