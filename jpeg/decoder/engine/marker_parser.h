// Marker parsing: KIVOJ_ParseHeader reads a JPEG stream up to its first
// start of scan, KIVOJ_ParseNextMarker up to the next one (both declared in
// zorvi/kivoj_engine.h). Marker codes are the second byte after 0xFF.
#ifndef ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_
#define ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_

#include <cstdint>

#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

constexpr int kMarkerSof0 = 0xC0;
constexpr int kMarkerSof1 = 0xC1;
constexpr int kMarkerSof2 = 0xC2;
constexpr int kMarkerSof3 = 0xC3;
constexpr int kMarkerDht = 0xC4;
constexpr int kMarkerSof5 = 0xC5;
constexpr int kMarkerSof6 = 0xC6;
constexpr int kMarkerSof7 = 0xC7;
constexpr int kMarkerSoi = 0xD8;
constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerDqt = 0xDB;
constexpr int kMarkerDnl = 0xDC;
constexpr int kMarkerDri = 0xDD;
constexpr int kMarkerApp0 = 0xE0;
constexpr int kMarkerApp14 = 0xEE;
constexpr int kMarkerApp15 = 0xEF;
constexpr int kMarkerCom = 0xFE;

// Result of the early exits of KIVOJ_ParseNextMarker that keep status 200.
constexpr int kMarkerParseStopped = 201;

// Largest frame side the parser accepts.
constexpr uint32_t kMaxFrameSide = 30000;

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_
