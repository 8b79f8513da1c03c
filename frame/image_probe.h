// Header probes behind the public parsers of zorvi/zorvikivo_probe.h: the
// signature detector, the per-format probes and the JPEG header walks. They
// read through a stream window and never build a decoder.
#ifndef ZORVI_FRAME_IMAGE_PROBE_H_
#define ZORVI_FRAME_IMAGE_PROBE_H_

#include <cstdint>

#include "frame/dec_info.h"
#include "frame/stream_window.h"
#include "zorvi/zorvikivo_probe.h"

// Log tag of the probes (the JPEG decoder's).
constexpr char kProbeTag[] = "ZJPEG";

// Largest side and pixel count that ZORVIKIVO_Parser accepts.
constexpr int64_t kProbeMaxSide = 30000;
constexpr int64_t kProbeMaxPixels = 225000000;

// Modes of the JPEG header walks (no other meaning).
constexpr int32_t kJpegProbeMode = 8;
constexpr int32_t kJpegProbeModeAlt = 2;

// Facts of a JPEG header walk.
struct KIVOJ_SimpleParserResult {
  int32_t width;
  int32_t height;
  int32_t progressive;       // SOF2 met
  int32_t restart_interval;  // DRI value
  int32_t max_h;             // largest H of an SOF0/SOF1 frame
  int32_t max_v;
  int32_t components;        // component count of an SOF0/SOF1 frame
  int32_t icc_flag;          // an ICC profile segment was met
  int32_t icc_length;        // payload of the last one after its 14-byte identifier
  int32_t icc_position;      // input offset of that payload
  int32_t eoi_offset;        // KIVOJ_EOIParser: input offset just past EOI
};

// Detector behind ZORVIKIVO_Parser: the window is set up at the input start.
ImageTypeCode KIVO_Parse(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info);
// The same detector with the older BMP header rules; nothing calls it.
ImageTypeCode KIVO_ParseJPEGOffset(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info);
// Type from the first 8 bytes of the window (which must be available).
ImageTypeCode KIVO_GetImageType(int32_t start, KIVOJ_StreamWindow* window);

// GIF walk: 4, 6 or 0. Counts images in info->valid and adds the frame
// delays (at least `min_delay_ms` each) to the record's animation duration.
ImageTypeCode __KIVO_ParserGIF(DecInfo* dec, KIVOJ_StreamWindow* window, ImageInfo* info,
                               int32_t min_delay_ms);
// WBMP header: 5 or 0.
ImageTypeCode __KIVO_ParserWBMP(DecInfo* dec, KIVOJ_StreamWindow* window);

// JPEG probe from info->start_offset: 1 and info filled, or 0.
int32_t KIVOJ_GetHInfo(IoSource* source, ImageInfo* info);
// Walks the markers up to SOS: 200 when SOS was reached, the SOF0/SOF1 code
// at which a malformed frame header stopped it, or 201 on failure.
int32_t KIVOJ_SimpleParser(KIVOJ_StreamWindow* window, int32_t mode,
                           KIVOJ_SimpleParserResult* result);
// Input offset just past the EOI marker from info->start_offset, 0 on
// failure; fills width, height and progressive of info.
int32_t KIVOJ_GetEOIOffset(IoSource* source, ImageInfo* info);
// Walks to EOI: 200 with result->eoi_offset set, or 201.
int32_t KIVOJ_EOIParser(KIVOJ_StreamWindow* window, int32_t mode,
                        KIVOJ_SimpleParserResult* result);
// Thumbnail facts: reports success and fills nothing.
int32_t KIVOJ_GetThumbInfo(IoSource* source, DecInfo* dec);

namespace zv::frame {

// Byte access over a probe window. `base` is the source position at which
// the window was set up.
struct ProbeCursor {
  KIVOJ_StreamWindow* window;
  int64_t base;
};

// Cursor over a window whose source has not moved since its last refill.
inline ProbeCursor probe_cursor(KIVOJ_StreamWindow* window) {
  return ProbeCursor{window, static_cast<int64_t>(window->source->position) - window->consumed};
}

// At least n (<= 16384) bytes available at the read index.
bool probe_ensure(ProbeCursor* cur, int32_t n);
bool probe_byte(ProbeCursor* cur, uint8_t* out);
bool probe_u16be(ProbeCursor* cur, int32_t* out);
// Passes over n bytes, moving the source past the window when needed; false
// when the source cannot move that far.
bool probe_skip(ProbeCursor* cur, int64_t n);
// Input offset of the byte at the read index.
int64_t probe_offset(const ProbeCursor* cur);
// Marker walks: reads bytes up to and including the SOI marker; reads up to
// the next FF and the marker code after it (fill bytes skipped); reads a
// segment length (at least 2) and passes over the rest of the segment.
bool probe_find_soi(ProbeCursor* cur);
bool probe_next_marker(ProbeCursor* cur, uint8_t* marker);
bool probe_skip_segment(ProbeCursor* cur);
inline const uint8_t* probe_peek(const ProbeCursor* cur) {
  return cur->window->buffer + cur->window->read_index;
}

}  // namespace zv::frame

#endif  // ZORVI_FRAME_IMAGE_PROBE_H_
