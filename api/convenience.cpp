// The multi-format convenience API: file size, probes and whole decodes at a
// truncated sample size, optionally turned upright by the Exif orientation.
#include <cstdint>

#include "api/api_internal.h"
#include "api/image_dispatch.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/encoder/one_call.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

constexpr char kTag[] = "ZORVI_STAT";

// A line of 0 stands for a site that logs nothing.
void log_site(const char* name, int line) {
  if (line != 0) ZV_LOGI(kTag, "[%s:%d]\n", name, line);
}

// ---- probes --------------------------------------------------------------------------

struct ProbeOut {
  // The pointers are the caller's; probe() tests each one before writing through it.
  int32_t* width;
  int32_t* height;
  int32_t* has_icc;      // null for the plain forms
  int32_t* progressive;  // may be null
};

// Takes over the record and destroys it before returning, so callers can pass a freshly made one
// straight in. A null record, from bad arguments or a failed creation, is logged and gives 0 with
// the outputs left as they were.
int32_t probe(DecInfo* dec, const char* name, int line, const ProbeOut& out) {
  if (dec == nullptr) {
    log_site(name, line);
    return 0;
  }
  // Zeroed first, so that a field the parser does not fill is reported as 0. The outputs are
  // written whatever type the parser returns.
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  if (out.width != nullptr) *out.width = static_cast<int32_t>(info.width);
  if (out.height != nullptr) *out.height = static_cast<int32_t>(info.height);
  // These two come from the record and not from the ImageInfo, so they have to be read after the
  // parse and before the record is destroyed.
  if (out.has_icc != nullptr) *out.has_icc = dec->has_icc;
  if (out.progressive != nullptr) *out.progressive = dec->header.progressive;
  zv::api::destroy_record(dec);
  return type;
}

DecInfo* memory_record(const void* buffer, int32_t offset, int32_t length) {
  // The caller's bytes must exist: a null buffer, an offset before it or an
  // empty input make no record.
  if (buffer == nullptr || offset < 0 || length < 1) return nullptr;
  // The length counts from the offset and not from the start of the buffer: offset 100 with length
  // 500 covers bytes 100 to 599. The cast drops const only because the creation call takes a plain
  // pointer.
  auto* start = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) + offset;
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, start, length, 7, 0);
}

DecInfo* path_record(const char* path) {
  // The null record returned here makes probe() log the site and return 0.
  if (path == nullptr) return nullptr;
  return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path), 0, 7, 0);
}

// ---- decodes -------------------------------------------------------------------------

using zv::encoder::DecodeSites;

// Each decode entry point has a table with its own name and log lines, which decode() hands to
// whole_decode, so the shared code can log under the name of the function that was called.
constexpr DecodeSites kDecodeFile{"ZorviDecodeFile", 244, 0, 266, 0, 323, 372};
constexpr DecodeSites kDecodeFileOpt{"ZorviDecodeFileOpt", 415, 426, 437, 445, 495, 590};
constexpr DecodeSites kDecodeBuffer{"ZorviDecodeBuffer", 628, 0, 0, 0, 645, 691};
constexpr DecodeSites kDecodeBufferOpt{"ZorviDecodeBufferOpt", 726, 0, 0, 0, 743, 834};

struct PngInput {
  // Points to the source held by decode()'s caller, so it is valid only while that call runs.
  const zv::encoder::DecodeSource* source;
  int32_t format;
};

// The callback that whole_decode receives from decode(). The record and the file buffer come as
// pointers to pointers so that the PNG branch can release them and clear the owner's variables.
int32_t decode_image(void* context, int32_t type, DecInfo** dec, uint8_t** file_buffer,
                     void* out, int32_t width, int32_t height, int32_t sample) {
  // The other types are decoded from the record already made, and the context is not needed for
  // them.
  if (type != ZORVIKIVO_IMAGE_PNG) {
    return zv::api::decode_record_image(type, *dec, out, width, height, sample, true);
  }
  // The PNG decoder reads the input itself: a file is decoded from its path.
  zv::api::destroy_record(*dec);
  *dec = nullptr;
  // Released before the PNG decode starts, so the two copies of a file's data need not be held
  // together. Clearing the pointer afterwards keeps the owner from freeing the block again.
  ZORVIKIVO_OsFree(*file_buffer);
  *file_buffer = nullptr;
  // The cast holds because decode() pairs this callback with the address of a PngInput.
  const auto* in = static_cast<const PngInput*>(context);
  const zv::encoder::DecodeSource& src = *in->source;
  // A path decides for the file form, where the size is passed as 0; the memory form passes its
  // buffer and length.
  return src.path != nullptr
             ? zv::api::decode_png(src.path, 0, out, width, height, sample, in->format)
             : zv::api::decode_png(src.buffer, src.size, out, width, height, sample, in->format);
}

// The common route of the four decode entry points, which differ in their log sites, their source
// and whether they pass options.
int32_t decode(const DecodeSites& sites, const zv::encoder::DecodeSource& source, void* out,
               int32_t format, int32_t sample_size, ZorviDecodeOptions* options) {
  // Lives on this stack frame, so the callback may use it only until whole_decode returns.
  PngInput png{&source, format};
  // Turning by the Exif orientation needs both options and the flag, so the plain forms, which
  // pass null options, leave the image as stored.
  const bool upright =
      options != nullptr && (options->flags & ZORVI_DECODE_EXIF_ORIENTATION) != 0;
  // The width and height go in as addresses inside the caller's options, or as null when there are
  // none.
  return zv::encoder::whole_decode(
      sites, kTag, source,
      {out, format, sample_size, upright, options != nullptr ? &options->width : nullptr,
       options != nullptr ? &options->height : nullptr},
      {decode_image, &png});
}

}  // namespace

extern "C" {

// Problems met while measuring are logged at info level under this file's tag.
ZV_API int32_t ZorviGetFileSize(const char* path) {
  return zv::api::measure_file(path, ANDROID_LOG_INFO, kTag);
}

// Returns the parser's image type, or 0 when no record could be made. Either size pointer may be
// null.
ZV_API int32_t ZorviGetImageInfoFromBuffer(const void* buffer, int32_t offset, int32_t length,
                                           int32_t* width, int32_t* height) {
  return probe(memory_record(buffer, offset, length), "ZorviGetImageInfoFromBuffer", 87,
               {width, height, nullptr, nullptr});
}

// The same probe with the ICC and progressive outputs added, both of which may be null.
ZV_API int32_t ZorviGetImageInfoFromBuffer2(const void* buffer, int32_t offset, int32_t length,
                                            int32_t* width, int32_t* height, int32_t* has_icc,
                                            int32_t* progressive) {
  return probe(memory_record(buffer, offset, length), "ZorviGetImageInfoFromBuffer2", 123,
               {width, height, has_icc, progressive});
}

// The two unnamed integers are ignored, so their values have no effect on the result; decodeFile
// passes 0 for both.
ZV_API int32_t ZorviGetImageInfoFromFile(const char* path, int32_t, int32_t, int32_t* width,
                                         int32_t* height) {
  return probe(path_record(path), "ZorviGetImageInfoFromFile", 164,
               {width, height, nullptr, nullptr});
}

ZV_API int32_t ZorviGetImageInfoFromFile2(const char* path, int32_t, int32_t, int32_t* width,
                                          int32_t* height, int32_t* has_icc,
                                          int32_t* progressive) {
  return probe(path_record(path), "ZorviGetImageInfoFromFile2", 202,
               {width, height, has_icc, progressive});
}

// The unnamed integer after the output pointer is ignored, as the file form has no input length to
// pass.
ZV_API int32_t ZorviDecodeFile(const char* path, void* out, int32_t, int32_t format,
                               int32_t sample_size) {
  return decode(kDecodeFile, {path, nullptr, 0}, out, format, sample_size, nullptr);
}

ZV_API int32_t ZorviDecodeFileOpt(const char* path, void* out, int32_t, int32_t format,
                                  int32_t sample_size, ZorviDecodeOptions* options) {
  return decode(kDecodeFileOpt, {path, nullptr, 0}, out, format, sample_size, options);
}

// The input starts at the buffer itself; unlike the probes, the decodes take no offset.
ZV_API int32_t ZorviDecodeBuffer(const void* buffer, void* out, int32_t length, int32_t format,
                                 int32_t sample_size) {
  return decode(kDecodeBuffer, {nullptr, buffer, length}, out, format, sample_size, nullptr);
}

// Null options are accepted and give the decode of the plain form, logged under this function's
// name.
ZV_API int32_t ZorviDecodeBufferOpt(const void* buffer, void* out, int32_t length,
                                    int32_t format, int32_t sample_size,
                                    ZorviDecodeOptions* options) {
  return decode(kDecodeBufferOpt, {nullptr, buffer, length}, out, format, sample_size, options);
}

}  // extern "C"
