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

// T.81 Table K.1, the luminance quantisation table, natural order: the
// reference of the quality estimate.
inline constexpr uint16_t kAnnexKLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_
