// ZORVIKIVO_DecodeJPEG over a memory source.
#include "tests/fuzz/decode_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zv::fuzz::decode_one(data, size, false);
}
