// Seeds of crop_reencode_fuzzer: small baseline files (4:2:0, 4:2:2, 4:4:4,
// with and without restart markers, one progressive) with windows on and
// off the MCU grid, and small and roomy output blocks.
#include "tests/fuzz/seeds.h"
#include "tests/oracle/jpeg_oracle.h"

ZV_FUZZ_SEEDS(crop_reencode_fuzzer) {
  using zv::test::Bytes;
  const std::vector<std::pair<int, int>> samplings[] = {
      {{2, 2}, {1, 1}, {1, 1}}, {{2, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}}};
  // x, y, width, height of the window.
  const uint16_t windows[][4] = {{0, 0, 48, 64}, {16, 16, 32, 32}, {5, 9, 30, 41}, {32, 48, 16, 16}};
  for (const auto& sampling : samplings) {
    for (int kind = 0; kind < 3; ++kind) {
      zv::test::EncodeSpec spec;
      spec.width = 48;
      spec.height = 64;
      spec.sampling = sampling;
      spec.restart_interval = kind == 1 ? 2 : 0;
      spec.progressive = kind == 2;
      const Bytes jpeg = zv::test::encode_jpeg(spec);
      for (const auto& w : windows) {
        for (uint8_t opt : {0x00, 0x01}) {
          std::vector<uint8_t> tail = {opt};
          for (uint16_t v : w) {
            tail.push_back(static_cast<uint8_t>(v >> 8));
            tail.push_back(static_cast<uint8_t>(v & 0xFF));
          }
          put(zv::fuzz::with_tail(jpeg, tail));
        }
      }
    }
  }
}
