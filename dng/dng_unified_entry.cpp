// DNG entry points of the unified decoder: whole decodes at a sample size,
// region instances over kept region decoders, the metadata record and the
// cancel calls. Whole decodes register their parameter block while it is
// published in the request, so that a cancel arriving late finds nothing to
// write to instead of a dead stack block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_memory.h"
#include "dng/dng_records.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_rgba_convert.h"
#include "zorvi/zorvi_transform.h"
#include "zorvi/zv_dng.h"

namespace zv::dng {
namespace {

// Every whole decode takes two passes over one parameter block: a first decoder only reads the
// size, so that buffers can be sized and checked, and a second one decodes to RGBA, which is then
// reduced and turned into RGB565 as asked. Region work splits differently: an instance call parses
// once and hands back a decoder and an instance record, which the region calls use until
// DngRdDestroy takes them. Each way of working has its own cancel call. The list of live blocks
// and its mutex are shared by all threads.
constexpr int kStatusOk = 1;
constexpr int kFileDecodeFailed = -6;
constexpr int kEmptyInstanceBuffer = -7;
constexpr int kBufferDecodeFailed = -8;
constexpr int kEmptyInput = -9;
// Also stands for a source whose stream is invalid, a size that pixel_bytes refuses and a caller's
// buffer that is too small.
constexpr int kNoResource = -10;

using DecoderPtr = DngOwned<ZorviDngDecoder>;

std::mutex& blocks_mutex() {
  static std::mutex m;
  return m;
}
// Read and changed only with blocks_mutex held, since a cancel may come from another thread than
// the decode it stops.
DngList<decInfo*>& live_blocks() {
  static DngList<decInfo*> live;
  return live;
}

// Publishes a whole decode's block through the request for its lifetime.
class PublishedBlock {
 public:
  PublishedBlock(DecodeRequest* request, decInfo* block) : request_(request), block_(block) {
    std::lock_guard<std::mutex> lock(blocks_mutex());
    live_blocks().push_back(block_);
    // Atomic: a canceller reads the word without the lock.
    if (request_ != nullptr) __atomic_store_n(&request_->handle, static_cast<void*>(block_), __ATOMIC_RELEASE);
  }
  // Waits for a cancel that holds the lock, so the block cannot go away between its lookup and the
  // write of its flag. A canceller that read the handle earlier then misses the block in the list.
  ~PublishedBlock() {
    std::lock_guard<std::mutex> lock(blocks_mutex());
    auto& live = live_blocks();
    live.erase(std::find(live.begin(), live.end(), block_));
    if (request_ != nullptr) __atomic_store_n(&request_->handle, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
  }
  PublishedBlock(const PublishedBlock&) = delete;
  PublishedBlock& operator=(const PublishedBlock&) = delete;

 private:
  DecodeRequest* request_;
  decInfo* block_;
};

// A block of the frame wrappers, freed unless released.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  ~PixelBuffer() { ZORVIKIVO_OsFree(p_); }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  // Asks for at least one byte, so null means failure and not a size of zero. The zero fill gives
  // pixels that a decode leaves unwritten a defined value.
  bool allocate(size_t bytes) {
    ZORVIKIVO_OsFree(p_);
    p_ = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes != 0 ? bytes : 1));
    if (p_ != nullptr) std::memset(p_, 0, bytes);
    return p_ != nullptr;
  }
  void reset() {
    ZORVIKIVO_OsFree(p_);
    p_ = nullptr;
  }
  uint8_t* get() const { return p_; }
  uint8_t* release() {
    uint8_t* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  uint8_t* p_ = nullptr;
};

// w x h x bpp in size_t, or 0 when a side is not positive or it overflows.
size_t pixel_bytes(int64_t w, int64_t h, size_t bpp) {
  if (w <= 0 || h <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // The extra halving keeps results within half the range of size_t: with a 32-bit size_t and bpp
  // 4, more than 536870911 pixels give 0. The product fits in 64 bits because callers pass sides
  // of 32-bit range.
  if (n > std::numeric_limits<size_t>::max() / bpp / 2) return 0;
  return static_cast<size_t>(n) * bpp;
}

// Holds borrowed pointers and frees none of them. A set path takes precedence over the buffer.
struct Source {
  char* buffer = nullptr;
  unsigned length = 0;
  const char* path = nullptr;  // file variants
  void open(DecoderPtr& d) const {
    if (path != nullptr)
      d.make(path);
    else
      d.make(buffer, length);
  }
};

// The reduced side: roundf in single precision, then truncation; at least 1.
int32_t reduced(int32_t side, int32_t s) {
  // A side of 4001 at s 2 gives 2000.5 and so 2001; a side of 3 at s 8 gives 0.375, rounds to 0
  // and is raised to 1.
  const int32_t r = static_cast<int32_t>(std::roundf(static_cast<float>(side) / static_cast<float>(s)));
  return r < 1 ? 1 : r;
}

// One whole decode. With out null the result is allocated into *result;
// otherwise it is written into out of capacity bytes.
int whole_decode(const Source& src, int format, DecodeRequest* request, uint8_t* out, size_t capacity,
                 uint8_t** result) {
  decInfo block;
  std::memset(&block, 0, sizeof block);
  block.count_nr = request->noise_reduction_count;
  const int failed = src.path != nullptr ? kFileDecodeFailed : kBufferDecodeFailed;
  {
    // Lives only for the size parse: the scope closes this decoder before the second one opens the
    // same source.
    DecoderPtr d;
    src.open(d);
    if (!d->stream->mIsValid) return kNoResource;
    if (d->parseSize(&block) == 0) return kBufferDecodeFailed;
  }
  // A negative crop side keeps the parsed side. A crop side of 0 replaces it and so ends in
  // kEmptyInput.
  block.width = block.cropSizeWidth >= 0 ? block.cropSizeWidth : block.width;
  block.height = block.cropSizeHeight >= 0 ? block.cropSizeHeight : block.height;
  if (block.width == 0 || block.height == 0) return kEmptyInput;
  const int32_t s = request->sample_size;
  const int32_t ow = s >= 2 ? reduced(block.width, s) : block.width;
  const int32_t oh = s >= 2 ? reduced(block.height, s) : block.height;
  const size_t full_bytes = pixel_bytes(block.width, block.height, 4);
  // Format 0 takes 2 bytes a pixel, any other value 4. A 4000 x 3000 picture at sample size 2
  // becomes 2000 x 1500 and needs 6000000 or 12000000 bytes.
  const size_t out_bytes = pixel_bytes(ow, oh, format == 0 ? 2 : 4);
  if (full_bytes == 0 || out_bytes == 0) return kNoResource;
  // Checked before anything is written. In the direct case below out_bytes equals full_bytes, so
  // this test also covers clearing out and decoding into it at full size.
  if (out != nullptr && capacity < out_bytes) return kNoResource;

  // Has to stand between block and d: locals are destroyed in reverse, so the decoder goes first,
  // then the block is withdrawn, and only then does its storage end. The returns above leave
  // request->handle untouched.
  PublishedBlock published(request, &block);
  DecoderPtr d;
  src.open(d);
  if (!d->stream->mIsValid) return kNoResource;
  // RGBA at full size: the caller's buffer when nothing follows the decode.
  PixelBuffer full;
  uint8_t* rgba = nullptr;
  if (out != nullptr && format != 0 && s < 2) {
    std::memset(out, 0, full_bytes);
    rgba = out;
  } else {
    if (!full.allocate(full_bytes)) return kNoResource;
    rgba = full.get();
  }
  if (!d->decode(rgba, &block)) return failed;

  PixelBuffer reduced_rgba;
  if (s >= 2) {
    uint8_t* dst = nullptr;
    // RGBA can be reduced straight into the caller's buffer. RGB565 needs an intermediate, because
    // the capacity test guaranteed just 2 bytes a pixel.
    if (out != nullptr && format != 0) {
      dst = out;
    } else {
      if (!reduced_rgba.allocate(pixel_bytes(ow, oh, 4))) return kNoResource;
      dst = reduced_rgba.get();
    }
    zorvi_resize_rgba8888(rgba, dst, block.width, block.height, ow, oh);
    // Frees the full-size pixels before any RGB565 output is allocated, which lowers the peak.
    // rgba pointed into them, so it has to move to dst.
    full.reset();
    rgba = dst;
  }
  // Reports the size before reduction: at sample size 4 a 4000 x 3000 picture is reported as such
  // although its pixels are 1000 x 750.
  request->width = block.width;
  request->height = block.height;

  if (format == 0) {
    PixelBuffer rgb565;
    uint8_t* dst = out;
    if (dst == nullptr) {
      if (!rgb565.allocate(out_bytes)) return kNoResource;
      dst = rgb565.get();
    }
    rgba8888_to_rgb565(ow, oh, rgba, dst);
    // Passes ownership to the caller; without the release the destructor would free the block on
    // return.
    if (result != nullptr) *result = rgb565.release();
  } else if (result != nullptr) {
    *result = s >= 2 ? reduced_rgba.release() : full.release();
  }
  return kStatusOk;
}

int guarded_whole_decode(const Source& src, int format, DecodeRequest* request, uint8_t* out, size_t capacity,
                         uint8_t** result) {
  return dng_guarded_call([&] { return whole_decode(src, format, request, out, capacity, result); });
}

// The region parse leaves its decoder in block.handle, and this pairs it with a record of the
// source. The path is copied, but an input buffer is kept by pointer, so the caller must keep it
// alive while regions are decoded from it.
int new_instance(const Source& src, DecodeRequest* request) {
  decInfo block;
  std::memset(&block, 0, sizeof block);
  const int r = src.path != nullptr ? parseDNGImageFile_for_RD(src.path, &block)
                                    : parseDNGImageBuffer_for_RD(src.buffer, src.length, &block);
  if (r < 1) return kBufferDecodeFailed;
  auto* kept = static_cast<ZorviDngDecoder*>(block.handle);
  auto* inst = static_cast<DngRegionInstance*>(ZORVIKIVO_OsMalloc(sizeof(DngRegionInstance)));
  char* path_copy = nullptr;
  if (inst != nullptr && src.path != nullptr) {
    const size_t n = std::strlen(src.path) + 1;
    path_copy = static_cast<char*>(ZORVIKIVO_OsMalloc(n));
    if (path_copy != nullptr) std::memcpy(path_copy, src.path, n);
  }
  // path_copy is allocated only once inst exists, so it is null whenever this branch runs, and
  // only inst and the decoder need undoing.
  if (inst == nullptr || (src.path != nullptr && path_copy == nullptr)) {
    ZORVIKIVO_OsFree(inst);
    ZDNG_recycle(kept);
    return kBufferDecodeFailed;
  }
  std::memset(inst, 0, sizeof *inst);
  inst->inputBuffer = src.path != nullptr ? nullptr : src.buffer;
  inst->path = path_copy;
  inst->isFile = src.path != nullptr ? 1 : 0;
  inst->length = src.path != nullptr ? 0 : src.length;
  inst->width = static_cast<uint32_t>(block.width);
  inst->height = static_cast<uint32_t>(block.height);
  std::memcpy(inst->make, block.make, sizeof inst->make);
  inst->make[sizeof inst->make - 1] = '\0';
  inst->cropOriginX = block.cropOriginX;
  inst->cropOriginY = block.cropOriginY;
  inst->cropSizeWidth = block.cropSizeWidth;
  inst->cropSizeHeight = block.cropSizeHeight;
  // Set on success only, so a failed call leaves the request's handles as they were.
  request->handle = kept;
  request->second_handle = inst;
  request->width = block.width;
  request->height = block.height;
  return kStatusOk;
}

// The region block; false for an invalid rectangle.
bool region_block(int top, int bottom, int left, int right, const DecodeRequest* request, decInfo* block) {
  std::memset(block, 0, sizeof *block);
  const bool none = top == 0 && bottom == 0 && left == 0 && right == 0;
  // Four zeros pass and leave the block 0 x 0. Otherwise bottom and right are exclusive: top 100,
  // bottom 300, left 50, right 250 gives 200 x 200.
  if (!none) {
    if (bottom <= top || right <= left) return false;
    // Subtracting in 64 bits keeps left -2000000000 and right 2000000000 from overflowing; the
    // width of 4000000000 is then refused.
    const int64_t w = static_cast<int64_t>(right) - left, h = static_cast<int64_t>(bottom) - top;
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max()) return false;
    block->width = static_cast<int32_t>(w);
    block->height = static_cast<int32_t>(h);
  }
  block->count_nr = request != nullptr ? request->noise_reduction_count : 0;
  block->rd_t = top;
  block->rd_b = bottom;
  block->rd_l = left;
  block->rd_r = right;
  return true;
}

int region_decode(decInfo* block, ZorviDngDecoder* kept, const DngRegionInstance* instance, uint8_t* out) {
  block->handle = kept;
  if (instance->isFile != 0) return decodeDNGImageFile_for_RD(instance->path, out, block);
  return decodeDNGImageBuffer_for_RD(instance->inputBuffer, instance->length, out, block);
}

// Gives 1 with the record filled, 0 with record->status 0 when the parse fails, or an error code
// with the record left alone when the stream is invalid.
int parse_metadata(const Source& src, bool fast, CodecMetadataRecord* record) {
  return dng_guarded_call([&] {
    DecoderPtr d;
    src.open(d);
    if (!d->stream->mIsValid) return static_cast<int>(kDngErrUnknown);
    struct Records {
      CPZorviDngMetadata meta;
      CPZorviDngExif a, b;
      // Frees the two blocks a parse may attach to meta, on success and failure alike. The
      // clearing after make is needed for this: a pointer the parse never sets must be null here.
      ~Records() {
        ZORVIKIVO_OsFree(meta.MakerNote);
        ZORVIKIVO_OsFree(meta.IPTCBlock);
      }
    };
    DngOwned<Records> rec;
    rec.make();
    std::memset(&rec->meta, 0, sizeof rec->meta);
    std::memset(&rec->a, 0, sizeof rec->a);
    std::memset(&rec->b, 0, sizeof rec->b);
    const bool ok = fast ? d->parseMetadata_FAST(&rec->meta, &rec->a, &rec->b)
                         : d->parseMetadata(&rec->meta, &rec->a, &rec->b);
    if (!ok) {
      record->status = 0;
      return 0;
    }
    record->status = 1;
    // Copies as much as the destination holds, then ends it with a terminator, since the source
    // text may fill the whole field.
    std::memcpy(record->make, rec->b.Make, sizeof record->make);
    record->make[sizeof record->make - 1] = '\0';
    record->width = rec->meta.ImageWidth;
    record->height = rec->meta.ImageHeight;
    record->cropOriginX = rec->meta.CropOriginX;
    record->cropOriginY = rec->meta.CropOriginY;
    record->cropSizeWidth = rec->meta.CropWidth;
    record->cropSizeHeight = rec->meta.CropHeight;
    return 1;
  });
}

}  // namespace
}  // namespace zv::dng

using zv::dng::Source;

extern "C" {

// The caller owns the returned block, which comes from ZORVIKIVO_OsMalloc. The reason for a null
// return is in request->dng_status.
uint8_t* ZDngDecodeBuffer(char* buffer, int length, int format, DecodeRequest* request) {
  if (request == nullptr) return nullptr;
  if (buffer == nullptr || length < 1) {
    request->dng_status = zv::dng::kEmptyInput;
    return nullptr;
  }
  uint8_t* result = nullptr;
  Source src;
  src.buffer = buffer;
  src.length = static_cast<unsigned>(length);
  request->dng_status = zv::dng::guarded_whole_decode(src, format, request, nullptr, 0, &result);
  return request->dng_status == zv::dng::kStatusOk ? result : nullptr;
}

// Puts a failure status in the log and not in request->dng_status; the caller sees only the null
// return.
uint8_t* ZDngDecodeFile(const char* path, int format, DecodeRequest* request) {
  if (request == nullptr) return nullptr;
  uint8_t* result = nullptr;
  int status = zv::dng::kNoResource;
  if (path != nullptr) {
    Source src;
    src.path = path;
    status = zv::dng::guarded_whole_decode(src, format, request, nullptr, 0, &result);
  }
  if (status != zv::dng::kStatusOk) {
    ZV_LOGE(zv::dng::kDngLogTag, "Return : %d \n", status);
    return nullptr;
  }
  return result;
}

// Returns the status itself. Request and output are tested before the input, so when both are bad
// the answer is kNoResource.
int ZDngDecodeBuffer2Buf(char* buffer, int length, unsigned char* out, int capacity, int format,
                         DecodeRequest* request) {
  if (request == nullptr || out == nullptr || capacity < 1) return zv::dng::kNoResource;
  if (buffer == nullptr || length < 1) return zv::dng::kEmptyInput;
  Source src;
  src.buffer = buffer;
  src.length = static_cast<unsigned>(length);
  return zv::dng::guarded_whole_decode(src, format, request, out, static_cast<size_t>(capacity), nullptr);
}

int ZDngDecodeFile2Buf(const char* path, unsigned char* out, int capacity, int format, DecodeRequest* request) {
  if (request == nullptr || out == nullptr || capacity < 1 || path == nullptr) return zv::dng::kNoResource;
  Source src;
  src.path = path;
  return zv::dng::guarded_whole_decode(src, format, request, out, static_cast<size_t>(capacity), nullptr);
}

// The pointer is only compared until it is found in the list, so a stale one is never written
// through. A return of 1 means the flag was set, not that the decode has already stopped.
int ZDngCancelDecoding(ZvDngDecInfo* block) {
  if (block == nullptr) return 0;
  std::lock_guard<std::mutex> lock(zv::dng::blocks_mutex());
  const auto& live = zv::dng::live_blocks();
  if (std::find(live.begin(), live.end(), block) == live.end()) return 0;
  __atomic_store_n(&block->cancelFlag, 1, __ATOMIC_RELAXED);
  return 1;
}

// The region cancel takes its decoder from a block's handle, so a temporary block carries it. The
// live list is not consulted: kept must not have been destroyed yet.
int CancleDngDecode(ZvDngDecoder* kept) {
  zv::dng::decInfo block;
  std::memset(&block, 0, sizeof block);
  block.handle = kept;
  return cancelDecoding_for_RD(&block);
}

int DngNewInstanceBuffer(char* buffer, int length, DecodeRequest* request) {
  if (buffer == nullptr || length < 1) return zv::dng::kEmptyInstanceBuffer;
  if (request == nullptr) return zv::dng::kBufferDecodeFailed;
  Source src;
  src.buffer = buffer;
  src.length = static_cast<unsigned>(length);
  return zv::dng::dng_guarded_call([&] { return zv::dng::new_instance(src, request); });
}

int DngNewInstanceFile(const char* path, DecodeRequest* request) {
  if (path == nullptr || request == nullptr) return zv::dng::kBufferDecodeFailed;
  Source src;
  src.path = path;
  return zv::dng::dng_guarded_call([&] { return zv::dng::new_instance(src, request); });
}

uint8_t* DngDecodeRegion(int top, int bottom, int left, int right, DecodeRequest* request, ZvDngDecoder* kept,
                         DngRegionInstance* instance) {
  zv::dng::decInfo block;
  if (!zv::dng::region_block(top, bottom, left, right, request, &block)) return nullptr;
  if (kept == nullptr || instance == nullptr) return nullptr;
  zv::dng::PixelBuffer px;
  const size_t bytes = zv::dng::pixel_bytes(block.width, block.height, 4);
  if ((bytes == 0 && block.width != 0) || !px.allocate(bytes)) return nullptr;
  // A negative result makes px free the pixels; otherwise they pass to the caller.
  const int r = zv::dng::region_decode(&block, kept, instance, px.get());
  return r >= 0 ? px.release() : nullptr;
}

// Takes no capacity, so out must be as large as what DngDecodeRegion allocates: 4 bytes a pixel,
// or 160000 for a 200 x 200 rectangle.
int DngDecodeRegion2Buf(int top, int bottom, int left, int right, DecodeRequest* request, ZvDngDecoder* kept,
                        DngRegionInstance* instance, unsigned char* out) {
  zv::dng::decInfo block;
  if (!zv::dng::region_block(top, bottom, left, right, request, &block)) return -1;
  if (kept == nullptr || instance == nullptr || out == nullptr) return -1;
  return zv::dng::region_decode(&block, kept, instance, out);
}

int DngRdDestroy(ZvDngDecoder* kept, DngRegionInstance* instance) {
  ZDNG_recycle(kept);
  if (instance != nullptr) {
    // Only the path was copied for the instance. An input buffer still belongs to the caller and
    // is left alone.
    if (instance->isFile == 1) ZORVIKIVO_OsFree(instance->path);
    ZORVIKIVO_OsFree(instance);
  }
  return 0;
}

uint32_t getDngWidth(DngRegionInstance* instance) { return instance != nullptr ? instance->width : 0; }
uint32_t getDngHeight(DngRegionInstance* instance) { return instance != nullptr ? instance->height : 0; }
int32_t ZDngGetCropOriginX(DngRegionInstance* instance) { return instance != nullptr ? instance->cropOriginX : 0; }
int32_t ZDngGetCropOriginY(DngRegionInstance* instance) { return instance != nullptr ? instance->cropOriginY : 0; }
int32_t ZDngGetCropSizeWidth(DngRegionInstance* instance) {
  return instance != nullptr ? instance->cropSizeWidth : 0;
}
int32_t ZDngGetCropSizeHeight(DngRegionInstance* instance) {
  return instance != nullptr ? instance->cropSizeHeight : 0;
}
// Points into the instance, so the text is gone after DngRdDestroy.
char* ZDngGetExifMake(DngRegionInstance* instance) { return instance != nullptr ? instance->make : nullptr; }

int ZDngParseMetaData(const char* path, CodecMetadataRecord* record) {
  if (path == nullptr || record == nullptr) return zv::dng::kDngErrUnknown;
  Source src;
  src.path = path;
  return zv::dng::parse_metadata(src, false, record);
}

// Uses the fast parse, where the path variant uses the full one, and answers bad arguments with 0.
int ZDngParseMetaDataBA(char* buffer, int length, CodecMetadataRecord* record) {
  if (buffer == nullptr || length < 1 || record == nullptr) return 0;
  Source src;
  src.buffer = buffer;
  src.length = static_cast<unsigned>(length);
  return zv::dng::parse_metadata(src, true, record);
}

}  // extern "C"
