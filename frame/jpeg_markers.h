// JPEG marker codes (ITU-T T.81 Table B.1): the byte after a 0xFF prefix.
// Shared by the header probes and the decoder's marker parser.
#ifndef ZORVI_FRAME_JPEG_MARKERS_H_
#define ZORVI_FRAME_JPEG_MARKERS_H_

#include <cstdint>

namespace zv::jpeg {

enum JpegMarker : uint8_t {
  kMarkerSof0 = 0xC0,  // baseline
  kMarkerSof1 = 0xC1,  // extended sequential
  kMarkerSof2 = 0xC2,  // progressive
  kMarkerSof3 = 0xC3,  // lossless
  kMarkerDht = 0xC4,
  kMarkerSof5 = 0xC5,
  kMarkerSof6 = 0xC6,
  kMarkerSof7 = 0xC7,
  kMarkerRst0 = 0xD0,
  kMarkerRst7 = 0xD7,
  kMarkerSoi = 0xD8,
  kMarkerEoi = 0xD9,
  kMarkerSos = 0xDA,
  kMarkerDqt = 0xDB,
  kMarkerDnl = 0xDC,
  kMarkerDri = 0xDD,
  kMarkerApp0 = 0xE0,   // JFIF, JFXX
  kMarkerApp1 = 0xE1,   // Exif
  kMarkerApp2 = 0xE2,   // ICC profile
  kMarkerApp13 = 0xED,  // Photoshop resources
  kMarkerApp14 = 0xEE,
  kMarkerApp15 = 0xEF,
  kMarkerCom = 0xFE,
  kMarkerPrefix = 0xFF,
};

}  // namespace zv::jpeg

#endif  // ZORVI_FRAME_JPEG_MARKERS_H_
