// What the region-decoder instance files share: the log tag and sites, the
// registry of live instances, sample-size rules and the clip of a rectangle
// against an image.
#ifndef ZORVI_API_REGION_INTERNAL_H_
#define ZORVI_API_REGION_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "zorvi/zv_region.h"

namespace zv::api {

constexpr char kRegionTag[] = "ZvBitmapRegionDecoder";

// "[function:line]\n" under the region tag.
void region_log(const char* function, int line);

// Live instances: every instance the library hands out is registered until
// recycle, so that a pointer kept past its release is refused rather than
// freed or read again.
// A new zero-filled, registered instance of `type`, or null.
RegionInstance* new_region_instance(int32_t type);
// True while `instance` is registered.
bool region_instance_live(const RegionInstance* instance);
// Runs fn(instance) under the registry's lock when `instance` is registered,
// so that an instance cannot be unregistered meanwhile: fn's result, or 0.
int32_t with_live_instance(RegionInstance* instance, int32_t (*fn)(RegionInstance* instance));
// Unregisters `instance`: false when it was not registered. What it holds
// stays; the record is freed by free_region_instance.
bool unregister_region_instance(RegionInstance* instance);
void free_region_instance(RegionInstance* instance);
// Both: false, and nothing freed, when it was not registered.
bool release_region_instance(RegionInstance* instance);

// Sample sizes decoded natively by the JPEG and PNG region decoders.
constexpr int32_t kLargestNativeSample = 8;

// A rectangle against an image of width x height: the visible part starts
// at (x0, y0) and is visible_width x visible_height (0 when nothing shows).
struct RegionClip {
  int32_t x0 = 0, y0 = 0;
  int32_t visible_width = 0, visible_height = 0;
  bool clipped = false;
  bool empty() const { return visible_width < 1 || visible_height < 1; }
};
RegionClip clip_region(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height);

// width x height x bpp in bytes, 0 when a side is below 1 or it overflows.
size_t pixel_bytes(int64_t width, int64_t height, int32_t bpp);

// For tests: the file availableMemory reads (null: /proc/meminfo).
void set_meminfo_path(const char* path);

}  // namespace zv::api

#endif  // ZORVI_API_REGION_INTERNAL_H_
