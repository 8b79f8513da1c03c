// Seeds of midpoint_resume_fuzzer: small baseline files (4:2:0, 4:2:2,
// 4:4:4, gray, with and without restart markers), each followed by a midpoint
// taken from its own decode and by zero bytes in its place, with option
// tails for memory and path input at every scale.
#include <cstring>

#include "frame/dec_info.h"
#include "jpeg/decoder/engine/midpoint.h"
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"

ZV_FUZZ_SEEDS(midpoint_resume_fuzzer) {
  using zv::test::Bytes;
  const std::vector<std::pair<int, int>> samplings[] = {
      {{2, 2}, {1, 1}, {1, 1}}, {{2, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}}, {{1, 1}}};
  for (const auto& sampling : samplings) {
    for (int restart : {0, 3}) {
      zv::test::EncodeSpec spec;
      spec.width = 48;
      spec.height = 64;
      spec.sampling = sampling;
      if (sampling.size() == 1) spec.color = zv::test::JpegColor::kGray;
      spec.restart_interval = restart;
      Bytes jpeg = zv::test::encode_jpeg(spec);
      DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg.data(),
                                             static_cast<int32_t>(jpeg.size()), 7, 0);
      dec->midpoints.count = 1;
      std::vector<uint8_t> out(48 * 64 * 4);
      Bytes mid(zv::jpeg::kMidPointBytes, 0);
      if (ZORVIKIVO_DecodeJPEG(dec, out.data(), 48, 64) == 1 && dec->midpoints.slots[0] != nullptr) {
        std::memcpy(mid.data(), dec->midpoints.slots[0]->bytes, mid.size());
      }
      ZORVIKIVO_DestroyDecInfo(dec);
      for (const Bytes& tail_mid : {mid, Bytes(zv::jpeg::kMidPointBytes, 0)}) {
        Bytes input = jpeg;
        input.insert(input.end(), tail_mid.begin(), tail_mid.end());
        for (uint8_t opt : {0x00, 0x01, 0x02, 0x0C, 0x17}) {
          put(zv::fuzz::with_tail(input, {opt, 0x80}));
        }
      }
    }
  }
}
