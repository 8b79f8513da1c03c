// Helpers of the encoder tests: running an encode through the exported
// state, header, row and trailer calls; reading the encoder's sample rows;
// libjpeg-turbo as the oracle (strict decoding that counts warnings, an
// accurate-DCT encode of given samples, coefficient reading); and a walk
// over the segments of a JPEG stream.
#ifndef ZORVI_TESTS_JPEG_ENCODER_ENCODER_TEST_UTIL_H_
#define ZORVI_TESTS_JPEG_ENCODER_ENCODER_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::test {

// A record for a packed input of `format`.
JpegEncParam packed_param(uint32_t width, int32_t height, uint32_t format, uint8_t* input);

struct EncodeResult {
  Bytes jpeg;
  int32_t error = 0;      // the record's error out (set-up failed) or the state's code
  bool made = false;      // the state was created
  uint32_t interval = 0;  // restart interval of the state
};

// State, header, every iMCU row, end-of-image trailer, into a memory sink
// that starts with `capacity` bytes.
EncodeResult encode_memory(JpegEncParam param, int32_t quality, uint32_t capacity = 2048,
                           const HuffSpecArea* tables = nullptr);

// The same into a file (a fresh temporary) or through a stream callback,
// counting the callback's calls.
EncodeResult encode_file(JpegEncParam param, int32_t quality);
EncodeResult encode_stream(JpegEncParam param, int32_t quality, int* calls);

// The sample rows the fetchers make, per component, for the whole image:
// every iMCU row fetched with the format's fetcher, each row the component's
// padded width and the iMCU rows stacked (padded height rounded up to whole
// iMCU rows).
struct Planes {
  int count = 0;
  int h[3] = {1, 1, 1}, v[3] = {1, 1, 1};
  uint32_t width[3] = {}, height[3] = {};
  std::vector<uint8_t> p[3];
  uint8_t at(int c, uint32_t x, uint32_t y) const { return p[c][static_cast<size_t>(y) * width[c] + x]; }
};
Planes fetched_samples(JpegEncParam param);

struct StrictDecode {
  bool ok = false;
  int warnings = 0;
  std::string error;
  int width = 0, height = 0, components = 0;
};
// libjpeg-turbo decode of the whole image (islow, no fancy upsampling),
// counting warnings.
StrictDecode decode_strict(const Bytes& jpeg);

// libjpeg-turbo's encode of the given samples (raw data, accurate DCT),
// with quality-scaled Annex K tables and the restart interval given.
Bytes libjpeg_encode_samples(const Planes& planes, uint32_t width, uint32_t height, int quality,
                             uint32_t restart_interval);

// Segments of a JPEG stream up to SOS: marker code and payload (without
// the length field); the entropy-coded data after SOS is `scan`.
struct Segment {
  uint8_t marker;
  Bytes payload;
};
struct Parsed {
  std::vector<Segment> segments;
  Bytes scan;   // from the byte after SOS up to (not including) EOI
  bool eoi = false;
};
Parsed parse_jpeg(const Bytes& jpeg);

// Bytes of `jpeg` from its first DQT marker to the end.
Bytes from_first_dqt(const Bytes& jpeg);

// Text naming the first differing position of two byte strings, empty when equal.
std::string first_byte_difference(const Bytes& a, const Bytes& b);

// Deterministic noise bytes.
Bytes noise_bytes(size_t n, uint32_t seed);

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_ENCODER_ENCODER_TEST_UTIL_H_
