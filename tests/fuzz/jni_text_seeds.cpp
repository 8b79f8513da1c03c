// Seeds of the JNI text fuzzer: camera makes in ASCII and UTF-8, and the
// kinds of bad sequences files carry.
#include <string>

#include "tests/fuzz/seeds.h"

ZV_FUZZ_SEEDS(jni_text_fuzzer) {
  const std::string texts[] = {
      "Canon",
      std::string("NIKON CORPORATION\0trailing", 26),
      "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "Latin-1 \xE9t\xE9",
      "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too large",
      "cut \xE2\x82",
      "\x80\xBF stray",
  };
  for (const std::string& t : texts) put(zv::fuzz::SeedBytes(t.begin(), t.end()));
}
