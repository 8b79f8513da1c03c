// Marker parsing: KIVOJ_ParseHeader reads a JPEG stream up to its first
// start of scan, KIVOJ_ParseNextMarker up to the next one (both declared in
// zorvi/kivoj_engine.h). Marker codes are those of frame/jpeg_markers.h.
#ifndef ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_
#define ZORVI_JPEG_DECODER_ENGINE_MARKER_PARSER_H_

#include <cstdint>

#include "frame/jpeg_markers.h"
#include "jpeg/decoder/engine/decoder_state.h"

namespace zv::jpeg {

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
