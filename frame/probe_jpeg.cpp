// JPEG header walks of the probes: the marker walk up to SOS, the walk to
// EOI, and the probes that run them over a fresh window.
#include <cstring>

#include "frame/errors.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/jpeg_markers.h"
#include "platform/android_log.h"
#include "platform/log_site.h"
#include "zorvi/zorvikivo_codes.h"

using namespace zv::jpeg;
using zv::frame::ProbeCursor;

namespace {

// Bytes of an SOF0/SOF1 segment up to the component list.
constexpr int32_t kSofFixedBytes = 8;
// Bytes an SOF2 segment must offer before it is read.
constexpr int32_t kSof2Needed = 17;
// Length, precision, height and width of an SOF2 segment.
constexpr int32_t kSof2Read = 7;
constexpr int32_t kDriBytes = 4;
constexpr int32_t kComponentBytes = 3;
// Identifier of an ICC profile segment, with its sequence and count bytes.
constexpr char kIccIdentifier[] = "ICC_PROFILE";  // 12 bytes with the NUL
constexpr int32_t kIccIdBytes = 12;
constexpr int32_t kIccHeaderBytes = 14;
// From the length field to the profile payload: length 2 + header 14.
constexpr int32_t kIccPayloadOffset = 16;

bool side_ok(int32_t v) { return v >= 1 && v <= kProbeMaxSide; }

bool is_app_segment(uint8_t m) {
  return (m >= kMarkerApp0 && m <= kMarkerApp15) || m == kMarkerDnl || m == kMarkerCom;
}

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }

// SOF0/SOF1: the frame facts. Returns 0 to go on, or the walk's result.
int32_t read_sequential_frame(ProbeCursor* cur, uint8_t marker, KIVOJ_SimpleParserResult* r) {
  if (!zv::frame::probe_ensure(cur, kSofFixedBytes)) return marker;
  const uint8_t* p = zv::frame::probe_peek(cur);
  const int32_t length = static_cast<int32_t>(be16(p));
  const int32_t precision = p[2];
  const int32_t height = static_cast<int32_t>(be16(p + 3));
  const int32_t width = static_cast<int32_t>(be16(p + 5));
  const int32_t count = p[7];
  zv::frame::probe_skip(cur, kSofFixedBytes);
  if (precision != 8) return marker;
  r->height = height;
  r->width = width;
  r->components = count;
  if (!side_ok(height) || !side_ok(width)) return ZV_ENGINE_ERROR;
  if (length != kComponentBytes * count + kSofFixedBytes) return marker;
  int32_t max_h = 0, max_v = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!zv::frame::probe_ensure(cur, kComponentBytes)) return marker;
    const uint8_t sampling = zv::frame::probe_peek(cur)[1];
    zv::frame::probe_skip(cur, kComponentBytes);
    const int32_t h = sampling >> 4;
    const int32_t v = sampling & 0x0F;
    if (v < 1 || v > 4 || sampling > 0x4F || h < 1) return marker;
    if (h > max_h) max_h = h;
    if (v > max_v) max_v = v;
  }
  r->max_h = max_h;
  r->max_v = max_v;
  return 0;
}

// SOF2: size and the progressive flag; the components are not examined.
bool read_progressive_frame(ProbeCursor* cur, KIVOJ_SimpleParserResult* r) {
  r->progressive = 1;
  if (!zv::frame::probe_ensure(cur, kSof2Needed)) return false;
  const uint8_t* p = zv::frame::probe_peek(cur);
  const int32_t length = static_cast<int32_t>(be16(p));
  if (length < 2 || p[2] != 8) return false;
  r->height = static_cast<int32_t>(be16(p + 3));
  r->width = static_cast<int32_t>(be16(p + 5));
  if (!side_ok(r->height) || !side_ok(r->width)) return false;
  zv::frame::probe_skip(cur, kSof2Read);
  return length <= kSof2Read || zv::frame::probe_skip(cur, length - kSof2Read);
}

// APPn, DNL and COM segments; an APP2 that carries an ICC profile is noted.
bool read_app_segment(ProbeCursor* cur, uint8_t marker, KIVOJ_SimpleParserResult* r) {
  const int64_t segment_at = zv::frame::probe_offset(cur);
  int32_t length = 0;
  if (!zv::frame::probe_u16be(cur, &length) || length < 2) return false;
  const int32_t payload = length - 2;
  if (marker == kMarkerApp2) {
    if (payload < kIccHeaderBytes) {
      // Too short for a profile: passed over like any other segment.
      ZV_LOGI(kProbeTag, "[%s:%d, length : %d]", "KIVOJ_SimpleParser", __LINE__, payload);
    } else {
      if (!zv::frame::probe_ensure(cur, kIccHeaderBytes)) return false;
      if (std::memcmp(zv::frame::probe_peek(cur), kIccIdentifier, kIccIdBytes) == 0) {
        r->icc_flag = 1;
        r->icc_length = length - kIccPayloadOffset;
        r->icc_position = static_cast<int32_t>(segment_at + kIccPayloadOffset);
      }
    }
  }
  return zv::frame::probe_skip(cur, payload);
}

// Takes the window buffer and sets the window up at input offset `start`;
// null on failure, logged under the caller's name.
uint8_t* start_window(IoSource* source, uint32_t start, KIVOJ_StreamWindow* window,
                      const char* caller) {
  uint8_t* block = KIVOJ_AllocateStreamBuffer(source);
  if (block == nullptr) {
    zv::platform::log_site(kProbeTag, caller, __LINE__);
    return nullptr;
  }
  const int32_t offset = static_cast<int32_t>(start);
  if (offset < 0 || ZORVIKIVO_Seek_IO(source, offset, kIoSeekSet) != offset) {
    KIVOJ_ReleaseStreamBuffer(source, block);
    zv::platform::log_site(kProbeTag, caller, __LINE__);
    return nullptr;
  }
  zv::frame::setup_stream_window(window, source, block);
  return block;
}

}  // namespace

int32_t KIVOJ_SimpleParser(KIVOJ_StreamWindow* window, int32_t mode,
                           KIVOJ_SimpleParserResult* result) {
  if (mode != kJpegProbeMode && mode != kJpegProbeModeAlt) return ZV_ENGINE_ERROR;
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, 1) || !zv::frame::probe_find_soi(&cur)) return ZV_ENGINE_ERROR;
  for (;;) {
    uint8_t m = 0;
    if (!zv::frame::probe_next_marker(&cur, &m)) return ZV_ENGINE_ERROR;
    switch (m) {
      case kMarkerSof0:
      case kMarkerSof1: {
        const int32_t stop = read_sequential_frame(&cur, m, result);
        if (stop != 0) return stop;
        break;
      }
      case kMarkerSof2:
        if (!read_progressive_frame(&cur, result)) return ZV_ENGINE_ERROR;
        break;
      case kMarkerDht:
      case kMarkerDqt:
        if (!zv::frame::probe_skip_segment(&cur)) return ZV_ENGINE_ERROR;
        break;
      case kMarkerDri: {
        if (!zv::frame::probe_ensure(&cur, kDriBytes)) return ZV_ENGINE_ERROR;
        const uint8_t* p = zv::frame::probe_peek(&cur);
        if (be16(p) != static_cast<uint32_t>(kDriBytes)) return ZV_ENGINE_ERROR;
        result->restart_interval = static_cast<int32_t>(be16(p + 2));
        zv::frame::probe_skip(&cur, kDriBytes);
        break;
      }
      case kMarkerSos:
        return ZV_ENGINE_OK;
      default:
        if (is_app_segment(m) && !read_app_segment(&cur, m, result)) return ZV_ENGINE_ERROR;
        // Any other code (RSTn, SOF3, DAC ...): the byte scan goes on.
        break;
    }
  }
}

int32_t KIVOJ_EOIParser(KIVOJ_StreamWindow* window, int32_t mode,
                        KIVOJ_SimpleParserResult* result) {
  if (mode != kJpegProbeMode && mode != kJpegProbeModeAlt) return ZV_ENGINE_ERROR;
  ProbeCursor cur = zv::frame::probe_cursor(window);
  if (!zv::frame::probe_ensure(&cur, 1) || !zv::frame::probe_find_soi(&cur)) return ZV_ENGINE_ERROR;
  for (;;) {
    uint8_t m = 0;
    if (!zv::frame::probe_next_marker(&cur, &m)) return ZV_ENGINE_ERROR;
    if (m == kMarkerSof0 || m == kMarkerSof1 || m == kMarkerSof2) {
      int32_t length = 0;
      if (!zv::frame::probe_ensure(&cur, 2)) return ZV_ENGINE_ERROR;
      length = static_cast<int32_t>(be16(zv::frame::probe_peek(&cur)));
      if (length < kSofFixedBytes || length > kStreamWindowSize ||
          !zv::frame::probe_ensure(&cur, length)) {
        return ZV_ENGINE_ERROR;
      }
      const uint8_t* p = zv::frame::probe_peek(&cur);
      const int32_t height = static_cast<int32_t>(be16(p + 3));
      const int32_t width = static_cast<int32_t>(be16(p + 5));
      if (p[2] != 8 || !side_ok(height) || !side_ok(width)) return ZV_ENGINE_ERROR;
      result->height = height;
      result->width = width;
      if (m == kMarkerSof2) result->progressive = 1;
      zv::frame::probe_skip(&cur, length);
    } else if (m == kMarkerDht || m == kMarkerDqt || m == kMarkerDri || is_app_segment(m)) {
      if (!zv::frame::probe_skip_segment(&cur)) return ZV_ENGINE_ERROR;
    } else if (m == kMarkerEoi) {
      result->eoi_offset = static_cast<int32_t>(zv::frame::probe_offset(&cur));
      return ZV_ENGINE_OK;
    }
  }
}

namespace {

using HeaderWalk = int32_t (*)(KIVOJ_StreamWindow* window, int32_t mode,
                               KIVOJ_SimpleParserResult* result);

// Runs `walk` over a fresh window at the input's JPEG offset; false (logged
// under `name`) when the window cannot be made or the walk fails.
bool run_probe_walk(IoSource* source, const ImageInfo* info, HeaderWalk walk, const char* name,
                    KIVOJ_SimpleParserResult* r) {
  KIVOJ_StreamWindow window;
  uint8_t* block = start_window(source, info->start_offset, &window, name);
  if (block == nullptr) return false;
  const int32_t result = walk(&window, kJpegProbeMode, r);
  KIVOJ_ReleaseStreamBuffer(source, block);
  if (result == ZV_ENGINE_ERROR) {
    zv::platform::log_site(kProbeTag, name, __LINE__);
    return false;
  }
  return true;
}

}  // namespace

int32_t KIVOJ_GetHInfo(IoSource* source, ImageInfo* info) {
  KIVOJ_SimpleParserResult r{};
  if (!run_probe_walk(source, info, KIVOJ_SimpleParser, __func__, &r)) return 0;
  info->width = static_cast<uint32_t>(r.width);
  info->height = static_cast<uint32_t>(r.height);
  info->progressive = static_cast<uint32_t>(r.progressive);
  info->restart_interval = static_cast<uint32_t>(r.restart_interval);
  info->max_h_sampling = static_cast<uint32_t>(r.max_h);
  info->max_v_sampling = static_cast<uint32_t>(r.max_v);
  info->components = static_cast<uint32_t>(r.components);
  info->has_icc = static_cast<uint32_t>(r.icc_flag);
  info->icc_length = static_cast<uint32_t>(r.icc_length);
  info->icc_position = static_cast<uint32_t>(r.icc_position);
  return 1;
}

int32_t KIVOJ_GetEOIOffset(IoSource* source, ImageInfo* info) {
  KIVOJ_SimpleParserResult r{};
  if (!run_probe_walk(source, info, KIVOJ_EOIParser, __func__, &r)) return 0;
  info->width = static_cast<uint32_t>(r.width);
  info->height = static_cast<uint32_t>(r.height);
  info->progressive = static_cast<uint32_t>(r.progressive);
  return r.eoi_offset;
}

int32_t KIVOJ_GetThumbInfo(IoSource* /*source*/, DecInfo* /*dec*/) { return 1; }
