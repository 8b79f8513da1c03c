// Region-decoder instances: what each image type keeps (ZvNewInstance), the
// two constructors, the size, crop and make queries, cancel and recycle,
// and the registry of live instances.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "api/api_internal.h"
#include "api/image_dispatch.h"
#include "api/region_internal.h"
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "platform/android_log.h"
#include "zorvi/zorvi_convenience.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_iter.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zorvikivo_region.h"
#include "zorvi/zorvikivoi_bmp.h"
#include "zorvi/zorvikivoi_gif.h"
#include "zorvi/zpng_decode.h"
#include "zorvi/zv_decode.h"
#include "zorvi/zv_dng.h"
#include "zorvi/zv_region.h"

namespace zv::api {

// The number printed is the site constant handed in, which identifies the failing check in the
// log.
void region_log(const char* function, int line) {
  ZV_LOGI(kRegionTag, "[%s:%d]\n", function, line);
}

// ---- registry -------------------------------------------------------------

namespace {

// One registered instance; nodes are few (one per open image).
struct LiveNode {
  // Compared by address only; the node does not own the instance.
  RegionInstance* instance;
  LiveNode* next;
};

// Held for each walk of the list and for the whole callback of with_live_instance. It is not
// recursive, so code running under it must not call the registry functions.
std::mutex g_live_mutex;
LiveNode* g_live = nullptr;  // guarded by g_live_mutex

}  // namespace

RegionInstance* new_region_instance(int32_t type) {
  auto* instance = static_cast<RegionInstance*>(ZORVIKIVO_OsMalloc(sizeof(RegionInstance)));
  auto* node = static_cast<LiveNode*>(ZORVIKIVO_OsMalloc(sizeof(LiveNode)));
  // Both blocks are obtained before anything is linked, so a failure leaves the registry as it
  // was.
  if (instance == nullptr || node == nullptr) {
    ZORVIKIVO_OsFree(instance);
    ZORVIKIVO_OsFree(node);
    return nullptr;
  }
  // The instance counts as live before its handle is filled in, so the handle words must read null
  // until then; cancel_locked tests for that.
  std::memset(instance, 0, sizeof *instance);
  instance->type = type;
  std::lock_guard<std::mutex> lock(g_live_mutex);
  node->instance = instance;
  node->next = g_live;
  g_live = node;
  return instance;
}

bool region_instance_live(const RegionInstance* instance) {
  if (instance == nullptr) return false;
  // The lock covers the search alone, so a true answer does not pin the instance. Work that must
  // keep recycle out goes through with_live_instance.
  std::lock_guard<std::mutex> lock(g_live_mutex);
  for (const LiveNode* n = g_live; n != nullptr; n = n->next) {
    // Only addresses are compared, so a pointer to an instance that was already freed can be asked
    // about without touching its memory.
    if (n->instance == instance) return true;
  }
  return false;
}

int32_t with_live_instance(RegionInstance* instance, int32_t (*fn)(RegionInstance* instance)) {
  if (instance == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_live_mutex);
  for (const LiveNode* n = g_live; n != nullptr; n = n->next) {
    // `fn` runs with the lock held, so unregister_region_instance has to wait until it returns and
    // the instance's handle stays alive meanwhile. A 0 may come from `fn` or mean that the
    // instance is not registered.
    if (n->instance == instance) return fn(instance);
  }
  return 0;
}

// Gives true to one caller per registration: when two threads recycle the same instance, the first
// unlinks the node and the second finds nothing. Whoever gets true is the one that may free.
bool unregister_region_instance(RegionInstance* instance) {
  if (instance == nullptr) return false;
  LiveNode* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    // `at` points to the link itself, not to a node, so removing the head needs no separate case.
    for (LiveNode** at = &g_live; *at != nullptr; at = &(*at)->next) {
      if ((*at)->instance == instance) {
        found = *at;
        *at = found->next;
        break;
      }
    }
  }
  // The node is already unlinked, so no other thread can reach it and it can be freed outside the
  // lock.
  ZORVIKIVO_OsFree(found);
  return found != nullptr;
}

void free_region_instance(RegionInstance* instance) {
  if (instance == nullptr) return;
  // Wipes and frees the struct alone. What its handle words point to must be released before this
  // call, because the pointers are lost here.
  std::memset(instance, 0, sizeof *instance);
  ZORVIKIVO_OsFree(instance);
}

bool release_region_instance(RegionInstance* instance) {
  // For an instance that holds nothing yet, as after a failed keep; it does not release a handle
  // or pixels.
  if (!unregister_region_instance(instance)) return false;
  free_region_instance(instance);
  return true;
}

// ---- what each type keeps --------------------------------------------------

namespace {

constexpr char kNewInstance[] = "ZvNewInstance";
constexpr char kNewFile[] = "newInstanceFile";
constexpr char kNewBytes[] = "newInstanceByteArray";

// Log numbers of keep and its helpers, printed under kNewInstance.
constexpr int kSiteNullArgument = 56;
constexpr int kSiteNoJpegRecord = 86;
constexpr int kSiteNoRegionMap = 101;
constexpr int kSiteNoPngIndex = 128;
constexpr int kSiteNoRecord = 199;
constexpr int kSiteNoFullImage = 228;

// Log numbers for opening from a path, printed under kNewFile.
constexpr int kSiteFileNullArgument = 985;
constexpr int kSiteFileOpen = 1011;
constexpr int kSiteFileRead = 1017;
constexpr int kSiteFileEmpty = 1028;
constexpr int kSiteFileNoMemory = 1037;
constexpr int kSiteFileNoInstance = 1136;
constexpr int kSiteFileInstanceFailed = 1144;

// Log numbers for opening from memory; new_jpeg_file_instance uses the last two as well, once the
// file has been read into a byte array.
constexpr int kSiteBytesNullArgument = 1212;
constexpr int kSiteBytesNoInstance = 1233;
constexpr int kSiteBytesInstanceFailed = 1246;

// The two results of ZORVIKIVO_ScanHuffmanInfo that keep_jpeg treats as leaving no usable region
// map.
constexpr int32_t kScanFailed = 0;
constexpr int32_t kScanCancelled = 6;

// The types kept as a DecInfo plus a fully decoded image. JPEG also has a DecInfo but is left out,
// because it keeps a region map in place of the pixels.
bool record_type(int32_t type) {
  return type == ZORVIKIVO_IMAGE_BMP || type == ZORVIKIVO_IMAGE_GIF ||
         type == ZORVIKIVO_IMAGE_WBMP || type == ZORVIKIVO_IMAGE_ANIMATED_GIF;
}

// Wider than record_type: JPEG and PNG are included. A result outside this range sends the source
// to the DNG decoder.
bool probed_type(int32_t type) {
  return type >= ZORVIKIVO_IMAGE_JPEG && type <= ZORVIKIVO_IMAGE_ANIMATED_GIF;
}

// Releases a JPEG instance's record: its kept state and region map first,
// then the record, which frees the bytes it owns.
void drop_jpeg_record(DecInfo* dec) {
  if (dec == nullptr) return;
  // Comes first, while the record and its map still exist.
  ZORVIKIVO_AbortJPEGIter(dec);
  ZORVIKIVO_OsFree(dec->region_map_block);
  dec->region_map_block = nullptr;
  // An alias of the source bytes set by keep_jpeg, not a block of its own, so it is cleared and
  // not freed.
  dec->input_copy = nullptr;
  destroy_record(dec);
}

// The source of `length` bytes (0: the path `source` names).
DecInfo* new_record(const void* source, int32_t length, bool owned, int32_t format,
                    uint32_t options) {
  if (length < 1) {
    return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<void*>(source), 0, format,
                                   options);
  }
  // Memory that is not owned still belongs to the caller, and a JPEG record goes on pointing at
  // it, so the bytes must outlive the instance.
  return ZORVIKIVO_CreateDecInfo(owned ? ZORVIKIVO_IO_OWNED_MEMORY : ZORVIKIVO_IO_MEMORY,
                                 const_cast<void*>(source), length, format, options);
}

// JPEG: a record with its region map. With `owned`, the record takes over
// the bytes once it exists (*taken set), and frees them with itself.
int32_t keep_jpeg(const void* source, int32_t length, DecodeRequest* request, bool owned,
                  bool* taken) {
  DecInfo* dec = new_record(source, length, owned, ZV_COLOR_RGBA8888, ZV_OPT_KEEP_REGION_MAP);
  if (dec == nullptr) {
    region_log(kNewInstance, kSiteNoJpegRecord);
    return 0;
  }
  *taken = owned;
  // Stays null for a path source, where `source` is the file name and not image data.
  if (length >= 1) dec->input_copy = const_cast<void*>(source);
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  // Copied before the scan, so the request carries the parsed size even when the scan then fails.
  request->width = dec->image_width;
  request->height = dec->image_height;
  const int32_t scan = ZORVIKIVO_ScanHuffmanInfo(dec);
  // A cancelled scan returns 6, which is nonzero, so testing for 0 alone would accept an
  // incomplete map. The size test catches a source whose header gave no dimensions.
  if (scan == kScanFailed || scan == kScanCancelled || dec->image_width < 1 ||
      dec->image_height < 1) {
    region_log(kNewInstance, kSiteNoRegionMap);
    // With owned bytes this frees them too. `*taken` stays set, so that new_jpeg_file_instance
    // does not free them a second time.
    drop_jpeg_record(dec);
    return 0;
  }
  // Parked on the request; take_from_request moves it into the instance, while after ZvNewInstance
  // it remains there for the caller.
  request->handle = dec;
  return 1;
}

int32_t decode_full(int32_t type, DecInfo* dec, uint8_t* out, int32_t width, int32_t height) {
  switch (type) {
    case ZORVIKIVO_IMAGE_GIF:
    case ZORVIKIVO_IMAGE_ANIMATED_GIF:
      return ZORVIKIVOI_DecodeGIF(dec, out, static_cast<uint32_t>(width),
                                  static_cast<uint32_t>(height));
    case ZORVIKIVO_IMAGE_WBMP:
      return ZORVIKIVOI_DecodeWBMP(dec, out, width, height);
    // BMP is the only other type that gets here, since keep calls keep_full_image for record types
    // only.
    default:
      return ZORVIKIVOI_DecodeBMP(dec, out, width, height);
  }
}

// BMP, GIF and WBMP: the probe's record and the whole image as RGBA8888.
int32_t keep_full_image(int32_t type, const void* source, int32_t length,
                        DecodeRequest* request) {
  DecInfo* dec = new_record(source, length, false, ZV_COLOR_RGBA8888, 0);
  if (dec == nullptr) {
    region_log(kNewInstance, kSiteNoRecord);
    return 0;
  }
  ImageInfo info{};
  ZORVIKIVO_Parser(dec, &info);
  const int32_t width = dec->image_width, height = dec->image_height;
  const size_t bytes = pixel_bytes(width, height, 4);
  // A size that gives 0 bytes and a failed allocation both leave `full` null and r at 0, so they
  // share the failure branch below. A 640 x 480 image takes 1228800 bytes.
  auto* full = bytes != 0 ? static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(bytes)) : nullptr;
  int32_t r = 0;
  if (full != nullptr) {
    std::memset(full, 0, bytes);
    r = decode_full(type, dec, full, width, height);
  }
  // Cancellation has a nonzero status of its own and must be tested separately, or a partly
  // decoded image would be kept.
  if (r == 0 || r == kDecStatusCancelled) {
    region_log(kNewInstance, kSiteNoFullImage);
    // The request has not been given either pointer yet, so both are released here.
    destroy_record(dec);
    ZORVIKIVO_OsFree(full);
    return 0;
  }
  request->full_pixels = full;
  request->handle = dec;
  request->width = width;
  request->height = height;
  return 1;
}

// PNG: the region index.
int32_t keep_png(const void* source, int32_t length, DecodeRequest* request) {
  // A path goes in with length 0 and no read function; memory goes in with its length and
  // zpng_read_fn.
  ZPNGRegionHandle* handle =
      length >= 1 ? onBuildTileIndexZPNG(source, static_cast<uint32_t>(length), zpng_read_fn,
                                         ZV_COLOR_RGBA8888)
                  : onBuildTileIndexZPNG(source, 0, nullptr, ZV_COLOR_RGBA8888);
  if (handle == nullptr) {
    region_log(kNewInstance, kSiteNoPngIndex);
    return 0;
  }
  request->width = static_cast<int32_t>(handle->width);
  request->height = static_cast<int32_t>(handle->height);
  request->handle = handle;
  return 1;
}

void drop_png_handle(ZPNGRegionHandle* handle) {
  // The reader and info pointers live inside the handle, so they go first and the handle itself
  // last.
  zpng_destroy_read_struct(&handle->reader, &handle->info, nullptr);
  ZORVIKIVO_OsFree(handle->source);
  handle->source = nullptr;
  handle->buffer_copy = nullptr;
  ZORVIKIVO_OsFree(handle);
}

// Dispatches on request->type, which the caller must have set, and leaves its results on the
// request. It makes no instance and registers nothing, so ZvNewInstance can use it alone.
int32_t keep(const void* source, int32_t length, DecodeRequest* request, bool owned,
             bool* taken) {
  *taken = false;
  if (source == nullptr || request == nullptr) {
    region_log(kNewInstance, kSiteNullArgument);
    return 0;
  }
  const int32_t type = request->type;
  // Only JPEG can take over the bytes; for the other types `owned` has no effect and *taken stays
  // false.
  if (type == ZORVIKIVO_IMAGE_JPEG) return keep_jpeg(source, length, request, owned, taken);
  if (type == ZORVIKIVO_IMAGE_PNG) return keep_png(source, length, request);
  if (record_type(type)) return keep_full_image(type, source, length, request);
  return 0;
}

// The instance takes over what the request holds: the request's handle
// words are cleared, so that nothing else reads them as a decode running
// through the request.
void take_from_request(RegionInstance* instance, DecodeRequest* request) {
  // dng_record is not among the words moved here; dng_instance sets it itself from the request's
  // second handle.
  instance->handle = request->handle;
  instance->full_pixels = request->full_pixels;
  request->handle = nullptr;
  request->second_handle = nullptr;
  request->full_pixels = nullptr;
}

// Types 1 to 6 from `length` bytes (0: the path).
RegionInstance* new_probed_instance(const char* name, int no_instance_site,
                                    int failed_site, int32_t type, const void* source,
                                    int32_t length, DecodeRequest* request, bool owned,
                                    bool* taken) {
  // Written first because keep reads the type from the request.
  request->type = type;
  // Made before the decoding work, so running out of memory here leaves nothing else to undo.
  RegionInstance* instance = new_region_instance(type);
  if (instance == nullptr) {
    region_log(name, no_instance_site);
    return nullptr;
  }
  if (keep(source, length, request, owned, taken) == 0) {
    region_log(name, failed_site);
    // keep's helpers have released what they built, so only the empty instance is left to drop.
    release_region_instance(instance);
    return nullptr;
  }
  take_from_request(instance, request);
  return instance;
}

// A DNG region decoder (result of DngNewInstance*) as an instance.
RegionInstance* dng_instance(int32_t result, DecodeRequest* request) {
  auto* kept = static_cast<ZvDngDecoder*>(request->handle);
  auto* record = static_cast<DngRegionInstance*>(request->second_handle);
  // A result of 0 or less and a wrapper that cannot be allocated both end as null, so one branch
  // releases the decoder and its record for either failure.
  RegionInstance* instance = result > 0 ? new_region_instance(ZV_REGION_TYPE_DNG) : nullptr;
  if (instance == nullptr) {
    DngRdDestroy(kept, record);
    request->handle = nullptr;
    request->second_handle = nullptr;
    return nullptr;
  }
  // DNG is the type that uses this second word; recycle hands it to DngRdDestroy together with the
  // handle.
  instance->dng_record = record;
  take_from_request(instance, request);
  return instance;
}

// A JPEG file read whole; the instance owns the bytes.
RegionInstance* new_jpeg_file_instance(const char* path, DecodeRequest* request) {
  const int32_t size = measure_file(path, ANDROID_LOG_INFO, kRegionTag);
  if (size < 1) {
    ZV_LOGI(kRegionTag, "[%s:%d] - length :%d\n", kNewFile, kSiteFileEmpty, size);
    return nullptr;
  }
  uint8_t* bytes = nullptr;
  // Each way to fail logs its own number, so the log tells an unopened file from one that could
  // not be read.
  switch (read_whole_file(path, size, &bytes)) {
    case ReadResult::kOk: break;
    case ReadResult::kNoMemory: region_log(kNewFile, kSiteFileNoMemory); return nullptr;
    case ReadResult::kOpenFailed: region_log(kNewFile, kSiteFileOpen); return nullptr;
    default: region_log(kNewFile, kSiteFileRead); return nullptr;
  }
  bool taken = false;
  RegionInstance* instance =
      new_probed_instance(kNewBytes, kSiteBytesNoInstance, kSiteBytesInstanceFailed,
                          ZORVIKIVO_IMAGE_JPEG, bytes, size, request, true, &taken);
  // `taken` false means that no record was created and the bytes still belong here. When it is
  // true they are freed with the record, even if the instance failed, and freeing them here would
  // be a second free.
  if (!taken) ZORVIKIVO_OsFree(bytes);
  return instance;
}

}  // namespace
}  // namespace zv::api

using namespace zv::api;

extern "C" ZV_API int32_t ZvNewInstance(const void* source, int32_t length,
                                        DecodeRequest* request) {
  bool taken = false;
  // The results stay on the request and no instance is registered, so the caller has to release
  // them. `taken` can be ignored, because it stays false when the bytes are not handed over.
  return keep(source, length, request, false, &taken);
}

extern "C" ZV_API RegionInstance* newInstanceFile(const char* path, DecodeRequest* request) {
  if (path == nullptr || request == nullptr) {
    region_log(kNewFile, kSiteFileNullArgument);
    return nullptr;
  }
  int32_t width = 0, height = 0;
  const int32_t type = ZorviGetImageInfoFromFile(path, 0, 0, &width, &height);
  // JPEG goes its own way: the file is read into memory that the record then owns, while the types
  // below are opened by path.
  if (type == ZORVIKIVO_IMAGE_JPEG) return new_jpeg_file_instance(path, request);
  if (probed_type(type)) {
    bool taken = false;
    // Length 0 tells keep's helpers that `path` is a file name.
    return new_probed_instance(kNewFile, kSiteFileNoInstance, kSiteFileInstanceFailed, type, path,
                               0, request, false, &taken);
  }
  // Whatever the probe cannot name is tried as DNG; if that fails too, dng_instance cleans up and
  // returns null.
  return dng_instance(DngNewInstanceFile(path, request), request);
}

extern "C" ZV_API RegionInstance* newInstanceByteArray(const void* buffer, int32_t length,
                                                       DecodeRequest* request) {
  // The length must be at least 1, because further down a length of 0 would make the bytes be read
  // as a path.
  if (buffer == nullptr || request == nullptr || length < 1) {
    region_log(kNewBytes, kSiteBytesNullArgument);
    return nullptr;
  }
  int32_t width = 0, height = 0;
  const int32_t type = ZorviGetImageInfoFromBuffer(buffer, 0, length, &width, &height);
  if (probed_type(type)) {
    bool taken = false;
    return new_probed_instance(kNewBytes, kSiteBytesNoInstance, kSiteBytesInstanceFailed, type,
                               buffer, length, request, false, &taken);
  }
  return dng_instance(
      DngNewInstanceBuffer(static_cast<char*>(const_cast<void*>(buffer)), length, request),
      request);
}

// ---- queries, cancel, recycle ---------------------------------------------

namespace {

// Log numbers of the queries, cancel and recycle: Null marks an instance that is missing or not
// live, the others a live one without its handle.
constexpr int kSiteWidthNull = 1982;
constexpr int kSiteWidthNoRecord = 1997;
constexpr int kSiteWidthNoPng = 2022;
constexpr int kSiteHeightNull = 2049;
constexpr int kSiteHeightNoRecord = 2062;
constexpr int kSiteHeightNoPng = 2088;
constexpr int kSiteCropXNull = 2115;
constexpr int kSiteCropYNull = 2132;
constexpr int kSiteCropWidthNull = 2150;
constexpr int kSiteCropHeightNull = 2168;
constexpr int kSiteMakeNull = 2186;
constexpr int kSiteCancelNull = 2204;
constexpr int kSiteRecycleNull = 2232;
constexpr int kSiteRecycleNoJpeg = 2246;
constexpr int kSiteRecycleNoPng = 2287;
constexpr int kSiteRecycleNoRecord = 2322;

// A live instance, or null after logging `line` under `name`.
RegionInstance* live_or_log(RegionInstance* instance, const char* name, int line) {
  if (region_instance_live(instance)) return instance;
  region_log(name, line);
  return nullptr;
}

// For these types `handle` is a DecInfo, so the size can be read from it directly.
bool record_backed(int32_t type) { return type == ZORVIKIVO_IMAGE_JPEG || record_type(type); }

// The image side of an instance: width when `want_width`.
int32_t image_side(RegionInstance* instance, bool want_width) {
  const char* name = want_width ? "getWidth" : "getHeight";
  // The live check also screens out null, so the fields may be read once it has passed.
  instance = live_or_log(instance, name, want_width ? kSiteWidthNull : kSiteHeightNull);
  if (instance == nullptr) return 0;
  if (record_backed(instance->type)) {
    const auto* dec = static_cast<const DecInfo*>(instance->handle);
    if (dec == nullptr) {
      region_log(name, want_width ? kSiteWidthNoRecord : kSiteHeightNoRecord);
      return 0;
    }
    // The size of the full image, whatever sample size later decodes use.
    return want_width ? dec->image_width : dec->image_height;
  }
  if (instance->type == ZORVIKIVO_IMAGE_PNG) {
    const auto* png = static_cast<const ZPNGRegionHandle*>(instance->handle);
    if (png == nullptr) {
      region_log(name, want_width ? kSiteWidthNoPng : kSiteHeightNoPng);
      return 0;
    }
    return static_cast<int32_t>(want_width ? png->width : png->height);
  }
  if (instance->type == ZV_REGION_TYPE_DNG) {
    // DNG keeps its size in the record; the decoder in `handle` is not asked.
    auto* record = static_cast<DngRegionInstance*>(instance->dng_record);
    return static_cast<int32_t>(want_width ? getDngWidth(record) : getDngHeight(record));
  }
  return 0;
}

// The DNG record of a DNG instance, null for other types.
DngRegionInstance* dng_record_of(RegionInstance* instance, const char* name, int line) {
  instance = live_or_log(instance, name, line);
  // Another image type gives null without a log line, since asking it for a crop is not an error.
  if (instance == nullptr || instance->type != ZV_REGION_TYPE_DNG) return nullptr;
  return static_cast<DngRegionInstance*>(instance->dng_record);
}

}  // namespace

extern "C" ZV_API int32_t getWidth(RegionInstance* instance) { return image_side(instance, true); }
extern "C" ZV_API int32_t getHeight(RegionInstance* instance) {
  return image_side(instance, false);
}

extern "C" ZV_API int32_t getCropOriginX(RegionInstance* instance) {
  DngRegionInstance* r = dng_record_of(instance, "getCropOriginX", kSiteCropXNull);
  // A 0 can be a real origin or mean that the instance is not a live DNG, so the value alone does
  // not tell them apart.
  return r != nullptr ? ZDngGetCropOriginX(r) : 0;
}
extern "C" ZV_API int32_t getCropOriginY(RegionInstance* instance) {
  DngRegionInstance* r = dng_record_of(instance, "getCropOriginY", kSiteCropYNull);
  return r != nullptr ? ZDngGetCropOriginY(r) : 0;
}
extern "C" ZV_API int32_t getCropSizeWidth(RegionInstance* instance) {
  DngRegionInstance* r = dng_record_of(instance, "getCropSizeWidth", kSiteCropWidthNull);
  return r != nullptr ? ZDngGetCropSizeWidth(r) : 0;
}
extern "C" ZV_API int32_t getCropSizeHeight(RegionInstance* instance) {
  DngRegionInstance* r = dng_record_of(instance, "getCropSizeHeight", kSiteCropHeightNull);
  return r != nullptr ? ZDngGetCropSizeHeight(r) : 0;
}
extern "C" ZV_API char* getExifMake(RegionInstance* instance) {
  DngRegionInstance* r = dng_record_of(instance, "getExifMake", kSiteMakeNull);
  // Null means no live DNG instance was given, as distinct from whatever the record itself
  // returns.
  return r != nullptr ? ZDngGetExifMake(r) : nullptr;
}

// Runs under the registry's lock: recycle unregisters an instance before
// it frees anything, so the handle cancelled here is alive.
int32_t cancel_locked(RegionInstance* instance) {
  // Nothing has been kept yet, so there is no decoder to tell.
  if (instance->handle == nullptr) return 0;
  if (instance->type == ZV_REGION_TYPE_DNG) {
    return CancleDngDecode(static_cast<ZvDngDecoder*>(instance->handle));
  }
  if (instance->type == ZORVIKIVO_IMAGE_JPEG) {
    return ZvDecodeCancel(static_cast<DecInfo*>(instance->handle));
  }
  // PNG, BMP, GIF and WBMP instances have no cancel call here, so the request is ignored and
  // reported as 0.
  return 0;
}

extern "C" ZV_API int32_t decodeRegionCancel(RegionInstance* instance) {
  if (instance == nullptr) {
    region_log("decodeRegionCancel", kSiteCancelNull);
    return 0;
  }
  // An instance that was already recycled gives 0 without a log line; only null is logged.
  return with_live_instance(instance, cancel_locked);
}

// Works in a fixed order for every type: check that the instance is live, unregister it, release
// what its handle words point to, then free the struct. The release calls read those words, so the
// struct must go last.
extern "C" ZV_API int32_t recycle(RegionInstance* instance) {
  constexpr char kName[] = "recycle";
  instance = live_or_log(instance, kName, kSiteRecycleNull);
  if (instance == nullptr) return 0;
  const int32_t type = instance->type;
  if (type == ZORVIKIVO_IMAGE_JPEG) {
    // Refused before unregistering, so the instance stays in the registry.
    if (instance->handle == nullptr) {
      region_log(kName, kSiteRecycleNoJpeg);
      return 0;
    }
    // This decides who frees. Two threads can both pass the live check above, but only one gets
    // true here. It also has to precede the release, so that cancel_locked can no longer find a
    // handle that is going away. The other branches rely on the same step.
    if (!unregister_region_instance(instance)) return 0;
    drop_jpeg_record(static_cast<DecInfo*>(instance->handle));
    free_region_instance(instance);
    return 1;
  }
  if (record_type(type)) {
    if (instance->handle == nullptr) {
      region_log(kName, kSiteRecycleNoRecord);
      return 0;
    }
    if (!unregister_region_instance(instance)) return 0;
    destroy_record(static_cast<DecInfo*>(instance->handle));
    // The pixels belong to the instance, not to the record, so destroying the record does not
    // cover them.
    ZORVIKIVO_OsFree(instance->full_pixels);
    free_region_instance(instance);
    return 1;
  }
  if (type == ZORVIKIVO_IMAGE_PNG) {
    if (instance->handle == nullptr) {
      region_log(kName, kSiteRecycleNoPng);
      return 0;
    }
    if (!unregister_region_instance(instance)) return 0;
    drop_png_handle(static_cast<ZPNGRegionHandle*>(instance->handle));
    free_region_instance(instance);
    return 1;
  }
  if (type == ZV_REGION_TYPE_DNG) {
    // There is no handle test for DNG; both words go to DngRdDestroy as they are.
    if (!unregister_region_instance(instance)) return 0;
    DngRdDestroy(static_cast<ZvDngDecoder*>(instance->handle),
                 static_cast<DngRegionInstance*>(instance->dng_record));
    free_region_instance(instance);
    // DNG reports 0 even after its release, so a 0 from recycle does not prove that the instance
    // is still alive.
    return 0;
  }
  // The platform decoder's wrapper is the Java binding's to release.
  return 0;
}

// ---- free memory -----------------------------------------------------------

namespace {

constexpr char kMeminfo[] = "/proc/meminfo";
// Null selects kMeminfo; atomic because the path can be set while another thread asks for the
// memory.
std::atomic<const char*> g_meminfo_path{nullptr};

}  // namespace

void zv::api::set_meminfo_path(const char* path) {
  // Only the pointer is stored, so the string must stay valid for as long as availableMemory may
  // be called.
  g_meminfo_path.store(path, std::memory_order_relaxed);
}

extern "C" ZV_API int32_t availableMemory(void) {
  const char* path = g_meminfo_path.load(std::memory_order_relaxed);
#if !defined(__ANDROID__)
  // Host builds: tests that load the shared library name another file.
  if (const char* other = std::getenv("ZORVI_MEMINFO");
      path == nullptr && other != nullptr && other[0] != '\0') {
    // The environment applies only when set_meminfo_path has named nothing.
    path = other;
  }
#endif
  FILE* file = ZORVIKIVO_OsFopen(path != nullptr ? path : kMeminfo, "r");
  if (file == nullptr) return 0;
  // Looked up by name: the lines need not come in the usual order.
  long long available = -1, cached = -1;
  char line[256];
  // -1 marks a value not seen yet, so a genuine 0 counts as found. Reading stops as soon as both
  // are known.
  while ((available < 0 || cached < 0) && std::fgets(line, sizeof line, file) != nullptr) {
    long long value = 0;
    if (std::sscanf(line, "MemAvailable: %lld", &value) == 1) available = value;
    // sscanf matches from the start of the line, so a line beginning with "SwapCached:" is not
    // taken for this one.
    if (std::sscanf(line, "Cached: %lld", &value) == 1) cached = value;
  }
  ZORVIKIVO_OsFclose(file);
  // One value without the other gives 0, the same answer as for a file that cannot be opened.
  if (available < 0 || cached < 0) return 0;
  const long long sum = available + cached;
  // The sum stays in the file's own unit: 2000000 and 1500000 give 3500000. It is added in 64 bits
  // and capped at INT32_MAX, so a large total cannot turn negative.
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}
