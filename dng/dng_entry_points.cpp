// Exported DNG entry points. Each call makes a decoder over the caller's
// bytes or path, runs one operation and destroys it; dng_guarded_call turns
// whatever is thrown into the result. Kept region decoders are registered
// so that a stale or foreign handle is ignored by the cancel and release
// calls instead of being written to or freed.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "dng/dng_dec_info.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_memory.h"
#include "dng/dng_records.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_dng.h"

namespace zv::dng {
namespace {

constexpr const char kEntryLogTag[] = "Dng error";
// Shortest buffer parseDNGImageBuffer accepts: 15 bytes are refused, 16 go on to the parser.
constexpr unsigned kMinInputBytes = 16;
// Result of the region parse calls for a null source, a stream that is not valid or a file that
// parseSize_for_RD rejects.
constexpr int kRegionFailed = -8;

using DecoderPtr = DngOwned<ZorviDngDecoder>;

// Live kept region decoders.
std::mutex& registry_mutex() {
  // A function-local static is built on first use, and the language makes that safe across
  // threads.
  static std::mutex m;
  return m;
}
// Touch the list only while holding registry_mutex. It stores plain pointers and frees nothing;
// whoever removes an entry takes over deleting the decoder.
DngList<ZorviDngDecoder*>& registry() {
  static DngList<ZorviDngDecoder*> live;
  return live;
}
// The caller must hold registry_mutex. Only the pointer value is compared and d is never
// dereferenced, so a handle to a decoder already freed can be tested here.
bool registered_locked(ZorviDngDecoder* d) {
  const auto& live = registry();
  return d != nullptr && std::find(live.begin(), live.end(), d) != live.end();
}
// Removes d from the registry; true when it was there.
bool unregister(ZorviDngDecoder* d) {
  // Search and erase happen under one lock, so if two threads release the same decoder only one
  // gets true and deletes it.
  std::lock_guard<std::mutex> lock(registry_mutex());
  auto& live = registry();
  const auto it = std::find(live.begin(), live.end(), d);
  if (d == nullptr || it == live.end()) return false;
  live.erase(it);
  return true;
}

// Turns a freshly made decoder into a kept one. Until release() the smart pointer owns it, so an
// early return or a throw destroys it; after registration it lives until finalizeHandle or
// ZDNG_recycle.
int region_parse(DecoderPtr& d, decInfo* info) {
  if (info == nullptr) return kDngErrUnknown;
  if (d.get() == nullptr || d->stream.get() == nullptr || !d->stream->mIsValid) return kRegionFailed;
  if (d->parseSize_for_RD(info) == 0) return kRegionFailed;
  // Called for its exception, not its result: a warp opcode throws here, while d still owns the
  // decoder and before it is registered.
  d->haveWarpOpcode();
  ZorviDngDecoder* kept = d.release();
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    // After release() nothing owns the decoder, and push_back can throw when it has to grow. The
    // handler deletes the decoder and passes the exception on to dng_guarded_call.
    try {
      registry().push_back(kept);
    } catch (...) {
      dng_delete(kept);
      throw;
    }
  }
  info->handle = kept;
  return 1;
}

// One region decode on a temporary decoder over the kept decoder's cached
// raw image. The kept decoder must stay alive while this runs.
int region_decode(DecoderPtr& temp, unsigned char* out, decInfo* info) {
  ZorviDngDecoder* kept = static_cast<ZorviDngDecoder*>(info->handle);
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    // Checked before the first dereference of the handle, so a null or unregistered one ends with
    // an error code.
    if (!registered_locked(kept)) return kDngErrUnknown;
  }
  // The temporary decoder starts with a clear flag, so a cancel already requested on the kept
  // decoder has to be carried over.
  temp->cancelFlag.store(kept->cancelFlag.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // The loan ends when this function returns, before the caller destroys temp. Otherwise the
  // destructor of temp would delete the kept decoder's image.
  DngRegionImageLoan loan(*kept, *temp);
  return temp->decode_for_RD(out, info) ? 1 : -1;
}

int preview_size(DecoderPtr& d, unsigned* width, unsigned* height) {
  unsigned size[2] = {0, 0};
  *width = *height = 0;
  // size starts as zeros, so if nothing is written to it the result is -1.
  d->parsePreviewSize(size);
  *width = size[0];
  *height = size[1];
  // Both sides must be nonzero for 1. A size such as 160 x 0 has already been handed to the caller
  // but returns -1.
  return (size[0] != 0 && size[1] != 0) ? 1 : -1;
}

template <typename Source>
int preview_size_call(Source&& source, unsigned* width, unsigned* height) {
  if (width == nullptr || height == nullptr) return kDngErrUnknown;
  const int r = dng_guarded_call([&] {
    DecoderPtr d;
    // The decoder is made inside the guarded call, so an exception from its construction also
    // becomes a result code.
    source(d);
    // The lambda's return statements must all deduce the same type, hence the cast to int to match
    // preview_size.
    if (!d->stream->mIsValid) return static_cast<int>(kDngErrUnknown);
    return preview_size(d, width, height);
  });
  // Results below -1 clear both outputs, while -1 itself keeps the partial size preview_size
  // stored.
  if (r < -1) *width = *height = 0;
  return r;
}

template <typename Source>
int preview_decode_call(Source&& source, unsigned char* out, unsigned width, unsigned height) {
  if (out == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    source(d);
    if (!d->stream->mIsValid) return static_cast<int>(kDngErrUnknown);
    // Returns nothing, so a failure reaches the caller only as an exception; otherwise the result
    // is 1.
    d->decodePreviewImage(out, width, height);
    return 1;
  });
}

}  // namespace
}  // namespace zv::dng

using zv::dng::decInfo;
using zv::dng::DecoderPtr;
using zv::dng::dng_guarded_call;
using zv::dng::kDngErrUnknown;

extern "C" {

// Returns 1 when the file qualifies and 0 when it does not. The decoder reads the buffer in place
// and is destroyed before the call returns, so the bytes need to last only that long.
int parseMetadata(char* buffer, unsigned length, ZvDngMetadataRecord* metadata, ZvDngExifRecord* exif,
                  ZvDngExifRecord* exif2) {
  if (buffer == nullptr || metadata == nullptr || exif == nullptr || exif2 == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return d->parseMetadata(metadata, exif, exif2) ? 1 : 0;
  });
}

int parseExifInfo(char* buffer, unsigned length, ZvDngExifRecord* exif) {
  if (buffer == nullptr || exif == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return d->parseExifInfo(exif) ? 1 : 0;
  });
}

int parseXMPBuffer(char* buffer, unsigned length, long long* xmpOffset, int* xmpLength, ZvDngExifRecord* exif) {
  if (buffer == nullptr || xmpOffset == nullptr || xmpLength == nullptr || exif == nullptr)
    return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return d->parseXMPInfo(xmpOffset, xmpLength, exif) ? 1 : 0;
  });
}

int parseDNGImageBuffer(char* buffer, unsigned length, ZvDngDecInfo* info) {
  if (buffer == nullptr || length < zv::dng::kMinInputBytes) {
    ZV_LOGE(zv::dng::kEntryLogTag, "ERROR : InputBuffer is empty");
    return kDngErrUnknown;
  }
  if (info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return d->parseSize(info);
  });
}

int parseDNGImage(const char* path, ZvDngDecInfo* info) {
  if (path == nullptr) {
    ZV_LOGE(zv::dng::kEntryLogTag, "ERROR : fileName is empty");
    return kDngErrUnknown;
  }
  if (info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    // The stream is not tested here. A path that cannot be opened fails at the parser's first
    // read, and the guard turns that exception into the result.
    d.make(path);
    return d->parseSize(info);
  });
}

// The caller sizes out for info->width x info->height RGBA pixels, four bytes each: 4000 x 3000
// needs 48,000,000 bytes. A refused file or a cancelled decode gives -1, and exceptions give the
// guard's code.
int decodeDNGImageBuffer(char* buffer, unsigned length, unsigned char* out, ZvDngDecInfo* info) {
  if (buffer == nullptr || out == nullptr || info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return d->decode(out, info) ? 1 : -1;
  });
}

int decodeDNGImage(const char* path, unsigned char* out, ZvDngDecInfo* info) {
  if (path == nullptr || out == nullptr || info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(path);
    return d->decode(out, info) ? 1 : -1;
  });
}

// On success the kept decoder's stream still points into buffer, so the caller must keep the bytes
// alive until the handle is released, not just for this call. A null buffer returns kRegionFailed,
// but a null info returns kDngErrUnknown from region_parse.
int parseDNGImageBuffer_for_RD(char* buffer, unsigned length, ZvDngDecInfo* info) {
  if (buffer == nullptr) return zv::dng::kRegionFailed;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(buffer, length);
    return zv::dng::region_parse(d, info);
  });
}

int parseDNGImageFile_for_RD(const char* path, ZvDngDecInfo* info) {
  if (path == nullptr) return zv::dng::kRegionFailed;
  return dng_guarded_call([&] {
    DecoderPtr d;
    d.make(path);
    return zv::dng::region_parse(d, info);
  });
}

// Needs info->handle as set by one of the region parse calls. The source is passed again because
// the temporary decoder has its own stream and borrows only the raw image.
int decodeDNGImageBuffer_for_RD(char* buffer, unsigned length, unsigned char* out, ZvDngDecInfo* info) {
  if (buffer == nullptr || out == nullptr || info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr temp;
    temp.make(buffer, length);
    return zv::dng::region_decode(temp, out, info);
  });
}

int decodeDNGImageFile_for_RD(const char* path, unsigned char* out, ZvDngDecInfo* info) {
  if (path == nullptr || out == nullptr || info == nullptr) return kDngErrUnknown;
  return dng_guarded_call([&] {
    DecoderPtr temp;
    temp.make(path);
    // Tested before the handle is looked at, so an unreadable path returns -6 even when the handle
    // is not registered.
    if (!temp->stream->mIsValid) {
      ZV_LOGE(zv::dng::kDngLogTag, "zorviDngDecoder == NULL, Path : %s \n", path);
      return -6;
    }
    return zv::dng::region_decode(temp, out, info);
  });
}

int finalizeHandle(ZvDngDecInfo* info) {
  if (info == nullptr) return 0;
  auto* kept = static_cast<zv::dng::ZorviDngDecoder*>(info->handle);
  // Unregistering comes before deleting, so a cancel that arrives later no longer finds the
  // decoder. The handle is cleared only when it was registered, and a repeated call with the
  // cleared handle does nothing. The result is 0 either way.
  if (zv::dng::unregister(kept)) {
    info->handle = nullptr;
    zv::dng::dng_delete(kept);
  }
  return 0;
}

int cancelDecoding_for_RD(ZvDngDecInfo* info) {
  if (info == nullptr) return 0;
  auto* kept = static_cast<zv::dng::ZorviDngDecoder*>(info->handle);
  // Held across both the check and the store. Releasing a decoder needs this mutex to unregister
  // it first, so it cannot be freed between the two steps.
  std::lock_guard<std::mutex> lock(zv::dng::registry_mutex());
  if (!zv::dng::registered_locked(kept)) return 0;
  kept->cancelFlag.store(1, std::memory_order_relaxed);
  return 1;
}

int ZDNG_recycle(ZvDngDecoder* decoder) {
  // Takes the decoder itself and has no parameter block to clear, so an info->handle held by the
  // caller keeps the old address.
  if (zv::dng::unregister(decoder)) zv::dng::dng_delete(decoder);
  return 0;
}

int parseDNGPreviewImageBuffer(char* buffer, unsigned length, unsigned* width, unsigned* height) {
  return parseDNGPreviewImageBuffer2(buffer, length, width, height);
}

int decodeDNGPreviewImageBuffer(char* buffer, unsigned length, unsigned char* out, unsigned width,
                                unsigned height) {
  return decodeDNGPreviewImageBuffer2(buffer, length, out, width, height);
}

int parseDNGPreviewImageBuffer2(char* buffer, unsigned length, unsigned* width, unsigned* height) {
  if (buffer == nullptr) return kDngErrUnknown;
  // Only buffer is checked here; preview_size_call tests width and height. Capturing by reference
  // works because the lambda runs before this function returns.
  return zv::dng::preview_size_call([&](DecoderPtr& d) { d.make(buffer, length); }, width, height);
}

int parseDNGPreviewImageBuffer_FileName(const char* path, unsigned* width, unsigned* height) {
  if (path == nullptr) return kDngErrUnknown;
  return zv::dng::preview_size_call([&](DecoderPtr& d) { d.make(path); }, width, height);
}

int decodeDNGPreviewImageBuffer2(char* buffer, unsigned length, unsigned char* out, unsigned width,
                                 unsigned height) {
  if (buffer == nullptr) return kDngErrUnknown;
  return zv::dng::preview_decode_call([&](DecoderPtr& d) { d.make(buffer, length); }, out, width, height);
}

int decodeDNGPreviewImageBuffer_FileName(const char* path, unsigned char* out, unsigned width,
                                         unsigned height) {
  if (path == nullptr) return kDngErrUnknown;
  // A path that cannot be opened leaves the stream invalid, which the helper reports as
  // kDngErrUnknown without calling the preview decode.
  return zv::dng::preview_decode_call([&](DecoderPtr& d) { d.make(path); }, out, width, height);
}

}  // extern "C"
