// Byte access over a probe window: refills through KIVOJ_CheckBuffer, long
// skips move the source itself and leave the window empty.
#include <cstdint>

#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/jpeg_markers.h"

namespace zv::frame {

// Loops because one refill may bring fewer than n bytes; false means the source ran dry first. The
// read position does not move, so callers peek at the bytes after a true result and skip them
// separately.
bool probe_ensure(ProbeCursor* cur, int32_t n) {
  KIVOJ_StreamWindow* w = cur->window;
  while (w->available < n) {
    if (KIVOJ_CheckBuffer(w, n) == kWindowDry) return false;
  }
  return true;
}

bool probe_byte(ProbeCursor* cur, uint8_t* out) {
  KIVOJ_StreamWindow* w = cur->window;
  if (w->available < 1 && !probe_ensure(cur, 1)) return false;
  *out = w->buffer[w->read_index];
  ++w->read_index;
  --w->available;
  return true;
}

bool probe_u16be(ProbeCursor* cur, int32_t* out) {
  if (!probe_ensure(cur, 2)) return false;
  const uint8_t* p = probe_peek(cur);
  *out = (p[0] << 8) | p[1];
  cur->window->read_index += 2;
  cur->window->available -= 2;
  return true;
}

bool probe_skip(ProbeCursor* cur, int64_t n) {
  KIVOJ_StreamWindow* w = cur->window;
  if (n < 0) return false;
  if (n <= w->available) {
    w->read_index += static_cast<int32_t>(n);
    w->available -= static_cast<int32_t>(n);
    return true;
  }
  // The buffered bytes already came from the source, so the seek covers the rest alone: with 10
  // bytes available and n = 25 the source moves 15. Adding those 15 to consumed keeps probe_offset
  // right, since it subtracts available, now 0.
  const int64_t rest = n - w->available;
  const int64_t target = cur->base + w->consumed + rest;
  if (target > INT32_MAX) return false;
  w->consumed += static_cast<int32_t>(rest);
  w->read_index = 0;
  w->available = 0;
  const int32_t pos = ZORVIKIVO_Seek_IO(w->source, static_cast<int32_t>(rest), kIoSeekCur);
  return pos >= target;
}

int64_t probe_offset(const ProbeCursor* cur) {
  return cur->base + cur->window->consumed - cur->window->available;
}

bool probe_find_soi(ProbeCursor* cur) {
  uint8_t prev = 0, b = 0;
  for (;;) {
    if (!probe_byte(cur, &b)) return false;
    // prev follows every byte, so FF FF D8 still matches on its last two.
    if (prev == zv::jpeg::kMarkerPrefix && b == zv::jpeg::kMarkerSoi) return true;
    prev = b;
  }
}

bool probe_next_marker(ProbeCursor* cur, uint8_t* marker) {
  uint8_t b = 0;
  do {
    if (!probe_byte(cur, &b)) return false;
  } while (b != zv::jpeg::kMarkerPrefix);
  // The prefix may be repeated as fill before the code: FF FF E1 yields E1.
  do {
    if (!probe_byte(cur, &b)) return false;
  } while (b == zv::jpeg::kMarkerPrefix);
  *marker = b;
  return true;
}

bool probe_skip_segment(ProbeCursor* cur) {
  int32_t length = 0;
  // The length counts its own two bytes, so 2 is an empty segment and a smaller value is refused.
  if (!probe_u16be(cur, &length) || length < 2) return false;
  return probe_skip(cur, length - 2);
}

}  // namespace zv::frame
