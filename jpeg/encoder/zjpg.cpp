// One-call JPEG jobs: file size, probes, whole decodes turned upright by the
// Exif orientation, and encodes of packed or planar images.
#include "zorvi/zorvikivo_zjpg.h"

#include <cstdint>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "frame/whole_file.h"
#include "jpeg/encoder/one_call.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_parallel.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

constexpr char kTag[] = "ZjpgDecode";

// A line of 0 logs nothing.
void log_site(const char* name, int line) {
  if (line != 0) ZV_LOGI(kTag, "[%s:%d]\n", name, line);
}

// Takes over dec and destroys it on the way out, so callers must not use it afterwards. A null dec
// is the callers' way to report refused input: it is logged under no_record, and width and height
// stay untouched.
int32_t probe(DecInfo* dec, const char* name, int no_record, int not_jpeg, int32_t* width,
              int32_t* height) {
  if (dec == nullptr) {
    log_site(name, no_record);
    return 0;
  }
  // Starts zeroed, so a field the parser leaves alone is reported as 0.
  ImageInfo info{};
  const int32_t type = ZORVIKIVO_Parser(dec, &info);
  // The sizes are stored before the type is judged, so a picture that is not a JPEG still
  // overwrites them although the result is 0. Either pointer may be null.
  if (width != nullptr) *width = static_cast<int32_t>(info.width);
  if (height != nullptr) *height = static_cast<int32_t>(info.height);
  // Destroyed before the type check so that both exits release the record; type and info are
  // locals and outlive it.
  zv::encoder::destroy_record(dec);
  if (type != ZORVIKIVO_IMAGE_JPEG) {
    log_site(name, not_jpeg);
    return 0;
  }
  return 1;
}

using zv::encoder::DecodeSites;

// One table per decode entry point, handed through decode to whole_decode so that the four share
// one body.
constexpr DecodeSites kDecodeFile{"ZjpgDecodeFile", 180, 0, 202, 0, 259, 275};
constexpr DecodeSites kDecodeFileOpt{"ZjpgDecodeFileOpt", 319, 330, 341, 349, 399, 457};
constexpr DecodeSites kDecodeBuffer{"ZjpgDecodeBuffer", 498, 0, 0, 0, 515, 532};
constexpr DecodeSites kDecodeBufferOpt{"ZjpgDecodeBufferOpt", 570, 0, 0, 0, 587, 643};

// Adapter with the signature that whole_decode calls. The JPEG decoder works from the record
// alone, so the source and format arguments are left unnamed; only the output, the size and the
// sample step go on.
int32_t decode_jpeg(void*, int32_t, DecInfo** dec, uint8_t**, void* out, int32_t width,
                    int32_t height, int32_t sample) {
  return ZORVIKIVO_PDecodeJPEG(*dec, out, static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), sample);
}

// Common body of the four decode entry points. The source holds either a path, or a buffer with
// its length, and the other members are null or 0.
int32_t decode(const DecodeSites& sites, const zv::encoder::DecodeSource& source, void* out,
               int32_t format, int32_t sample_size, ZjpgDecodeOption* option) {
  // Turning upright needs both an option and its flag. Without an option the picture keeps its
  // stored orientation and the two size pointers below are null.
  const bool upright =
      option != nullptr && (option->flags & ZJPG_OPTION_EXIF_ORIENTATION) != 0;
  // The callback pair carries a JPEG decoder and a null second entry.
  return zv::encoder::whole_decode(
      sites, kTag, source,
      {out, format, sample_size, upright, option != nullptr ? &option->width : nullptr,
       option != nullptr ? &option->height : nullptr},
      {decode_jpeg, nullptr});
}

// ---- encodes ---------------------------------------------------------------------------

using zv::encoder::packed_record;

// Starts from a packed record with no pixels, then sets the plane pointers. No stride is set here,
// so those keep the values packed_record gave them. The casts only fit the record's non-const
// fields; the record borrows the caller's planes and owns none of them.
JpegEncParam planar_record(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                           int32_t width, int32_t height, int32_t format) {
  JpegEncParam param = packed_record(nullptr, width, height, format);
  param.plane0 = const_cast<uint8_t*>(p0);
  param.plane1 = const_cast<uint8_t*>(p1);
  param.plane2 = const_cast<uint8_t*>(p2);
  return param;
}

// Fills the input of a planes-and-strides encode; false for a format these
// encodes do not take.
bool fill_planes(JpegEncParam* param, const uint8_t* const* planes, const int32_t* strides) {
  // Both arrays are needed even for a single plane, since strides[0] is read for every format. How
  // many further entries are read depends on the format: planes needs two for 18 and 19, and three
  // for 2.
  if (planes == nullptr || strides == nullptr) return false;
  // Set ahead of the switch, so the packed cases carry a row stride too. A refused format leaves
  // it set, which does no harm as callers then drop the record.
  param->plane0_stride = static_cast<uint32_t>(strides[0]);
  switch (param->color_format) {
    // Single-plane formats: only planes[0] and strides[0] are used.
    case 7:
    case 8:
      param->packed_input = const_cast<uint8_t*>(planes[0]);
      return true;
    case 18:
    case 19:
      // With no second plane, planes[0] is passed as one packed input and strides[1] is not read.
      // Otherwise luma and chroma go in separately, each with its own stride.
      if (planes[1] == nullptr) {
        param->packed_input = const_cast<uint8_t*>(planes[0]);
        return true;
      }
      param->plane0 = const_cast<uint8_t*>(planes[0]);
      param->plane1 = const_cast<uint8_t*>(planes[1]);
      param->plane1_stride = static_cast<uint32_t>(strides[1]);
      return true;
    case 2:
      // Planar input needs both chroma planes. If just one is given, as in {p, null, q}, the
      // picture is taken as packed from p and q is ignored.
      if (planes[1] == nullptr || planes[2] == nullptr) {
        param->packed_input = const_cast<uint8_t*>(planes[0]);
        return true;
      }
      param->plane0 = const_cast<uint8_t*>(planes[0]);
      param->plane1 = const_cast<uint8_t*>(planes[1]);
      param->plane2 = const_cast<uint8_t*>(planes[2]);
      param->plane1_stride = static_cast<uint32_t>(strides[1]);
      param->plane2_stride = static_cast<uint32_t>(strides[2]);
      return true;
    // Any other format is refused, and the callers return 0 without starting an encode.
    default:
      return false;
  }
}

int32_t to_buffer(JpegEncParam* param, uint8_t** buffer, int32_t* size, int32_t quality) {
  return ZORVIKIVO_PEncodeJpegToBuffer(param, buffer, size, quality);
}

}  // namespace

extern "C" {

ZV_API int32_t ZjpgGetFileSize(const char* path) {
  return zv::frame::measure_file(path, ANDROID_LOG_INFO, kTag);
}

ZV_API int32_t ZjpgGetImageInfoFromBuffer(const void* buffer, int32_t offset, int32_t size,
                                          int32_t* width, int32_t* height) {
  DecInfo* dec = nullptr;
  // The bytes must exist: no record over a null buffer, before it or of no length.
  if (buffer != nullptr && offset >= 0 && size > 0) {
    // The offset is applied here, so size counts the bytes from start on, not the whole buffer:
    // offset 100 and size 50 cover bytes 100 to 149.
    auto* start = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) + offset;
    dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, start, size, 7, 0);
  }
  // A refused range reaches probe as a null record, so it is logged and returns 0 like a record
  // that could not be made.
  return probe(dec, "ZjpgGetImageInfoFromBuffer", 88, 100, width, height);
}

ZV_API int32_t ZjpgGetImageInfoFromFile(const char* path, int32_t, int32_t, int32_t* width,
                                        int32_t* height) {
  // The path goes in place of the memory pointer, with a length of 0. The two unnamed integers of
  // the signature have no effect.
  DecInfo* dec = path != nullptr ? ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH,
                                                           const_cast<char*>(path), 0, 7, 0)
                                 : nullptr;
  return probe(dec, "ZjpgGetImageInfoFromFile", 136, 148, width, height);
}

// A null path takes the memory refusal: no buffer either.
ZV_API int32_t ZjpgDecodeFile(const char* path, void* out, int32_t, int32_t format,
                              int32_t sample_size) {
  return decode(kDecodeFile, {path, nullptr, 0}, out, format, sample_size, nullptr);
}

// A null option is accepted and leaves only the sites table different from ZjpgDecodeFile.
ZV_API int32_t ZjpgDecodeFileOpt(const char* path, void* out, int32_t, int32_t format,
                                 int32_t sample_size, ZjpgDecodeOption* option) {
  return decode(kDecodeFileOpt, {path, nullptr, 0}, out, format, sample_size, option);
}

// The size is the length of the source, not the room in out. It stands where the file variants
// have an ignored integer.
ZV_API int32_t ZjpgDecodeBuffer(const void* buffer, void* out, int32_t size, int32_t format,
                                int32_t sample_size) {
  return decode(kDecodeBuffer, {nullptr, buffer, size}, out, format, sample_size, nullptr);
}

// The option is read the same way as for files, since both go through decode.
ZV_API int32_t ZjpgDecodeBufferOpt(const void* buffer, void* out, int32_t size, int32_t format,
                                   int32_t sample_size, ZjpgDecodeOption* option) {
  return decode(kDecodeBufferOpt, {nullptr, buffer, size}, out, format, sample_size, option);
}

ZV_API int32_t ZjpgEncodeToFile(const char* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t format, int32_t quality) {
  // An empty picture or a null path returns 0 before any record is built or file is touched.
  if (path == nullptr || width == 0 || height == 0) return 0;
  JpegEncParam param = packed_record(pixels, width, height, format);
  return ZORVIKIVO_PEncodeJpegToFile(&param, path, quality);
}

ZV_API int32_t ZjpgEncodeToFile_Ex(const char* path, const uint8_t* pixels, int32_t width,
                                   int32_t height, int32_t format, int32_t quality,
                                   int32_t* error) {
  if (path == nullptr || width == 0 || height == 0) {
    // An early refusal has no record to take an error from, so the code is set directly.
    if (error != nullptr) *error = ZV_ENC_ERR_ARGUMENT;
    return 0;
  }
  JpegEncParam param = packed_record(pixels, width, height, format);
  const int32_t result = ZORVIKIVO_PEncodeJpegToFile(&param, path, quality);
  // The encoder gets the record by pointer and leaves its error there, so this must follow the
  // encode. It is copied on success as well.
  if (error != nullptr) *error = param.error_out;
  return result;
}

ZV_API int32_t ZjpgEncodeToFile_YUV(const char* path, const uint8_t* y, const uint8_t* u,
                                    const uint8_t* v, int32_t width, int32_t height,
                                    int32_t format, int32_t quality) {
  // Three separate planes without strides; callers whose rows have their own strides use
  // ZjpgEncodeToFile2.
  JpegEncParam param = planar_record(y, u, v, width, height, format);
  return ZORVIKIVO_PEncodeJpegToFile(&param, path, quality);
}

ZV_API int32_t ZjpgEncodeToFile_NV(const char* path, const uint8_t* y, const uint8_t* chroma,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality) {
  // Only the two formats with interleaved chroma pass. The chroma goes in as plane1, and plane2
  // stays null.
  if (format != 18 && format != 19) return 0;
  JpegEncParam param = planar_record(y, chroma, nullptr, width, height, format);
  return ZORVIKIVO_PEncodeJpegToFile(&param, path, quality);
}

ZV_API int32_t ZjpgEncodeToFile2(const char* path, const uint8_t* const* planes,
                                 const int32_t* strides, int32_t width, int32_t height,
                                 int32_t format, int32_t quality) {
  JpegEncParam param = packed_record(nullptr, width, height, format);
  // Checked before the encode, so a refused format or a null array never reaches the path.
  if (!fill_planes(&param, planes, strides)) return 0;
  return ZORVIKIVO_PEncodeJpegToFile(&param, path, quality);
}

ZV_API int32_t ZjpgEncodeToBuffer(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                  int32_t width, int32_t height, int32_t format,
                                  int32_t quality) {
  // Refused input returns 0 with *buffer and *size left as the caller had them.
  if (pixels == nullptr || width == 0 || height == 0) return 0;
  JpegEncParam param = packed_record(pixels, width, height, format);
  return to_buffer(&param, buffer, size, quality);
}

ZV_API int32_t ZjpgEncodeToBuffer_Ex(uint8_t** buffer, int32_t* size, const uint8_t* pixels,
                                     int32_t width, int32_t height, int32_t format,
                                     int32_t quality, int32_t* error) {
  // This refusal comes before *error is written, so the caller's value stays there; after an
  // encode it holds the record's error.
  if (pixels == nullptr || width == 0 || height == 0) return 0;
  JpegEncParam param = packed_record(pixels, width, height, format);
  const int32_t result = to_buffer(&param, buffer, size, quality);
  if (error != nullptr) *error = param.error_out;
  return result;
}

ZV_API int32_t ZjpgEncodeToBuffer_YUV(uint8_t** buffer, int32_t* size, const uint8_t* y,
                                      const uint8_t* u, const uint8_t* v, int32_t width,
                                      int32_t height, int32_t format, int32_t quality) {
  // Three separate planes are taken for format 2 alone; the interleaved formats go through
  // ZjpgEncodeToBuffer_NV.
  if (format != 2) return 0;
  JpegEncParam param = planar_record(y, u, v, width, height, format);
  return to_buffer(&param, buffer, size, quality);
}

ZV_API int32_t ZjpgEncodeToBuffer_NV(uint8_t** buffer, int32_t* size, const uint8_t* y,
                                     const uint8_t* chroma, int32_t width, int32_t height,
                                     int32_t format, int32_t quality) {
  if (format != 18 && format != 19) return 0;
  JpegEncParam param = planar_record(y, chroma, nullptr, width, height, format);
  return to_buffer(&param, buffer, size, quality);
}

ZV_API int32_t ZjpgEncodeToBuffer2(uint8_t** buffer, int32_t* size,
                                   const uint8_t* const* planes, const int32_t* strides,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality) {
  // The same encode with no APP1 data: the null pointer and 0 length skip that step, so changes to
  // the strided path belong in ZjpgEncodeToBuffer3.
  return ZjpgEncodeToBuffer3(buffer, size, planes, strides, width, height, format, quality,
                             nullptr, 0);
}

ZV_API int32_t ZjpgEncodeToBuffer3(uint8_t** buffer, int32_t* size,
                                   const uint8_t* const* planes, const int32_t* strides,
                                   int32_t width, int32_t height, int32_t format,
                                   int32_t quality, const uint8_t* app1, int32_t app1_length) {
  JpegEncParam param = packed_record(nullptr, width, height, format);
  if (!fill_planes(&param, planes, strides)) return 0;
  // Both a pointer and a length are needed; otherwise the record keeps its defaults. The record
  // holds the caller's pointer, so the bytes must stay unchanged until the encode returns.
  if (app1 != nullptr && app1_length != 0) {
    param.raw_app1_data = app1;
    param.raw_app1_length = static_cast<uint32_t>(app1_length);
  }
  return to_buffer(&param, buffer, size, quality);
}

}  // extern "C"
