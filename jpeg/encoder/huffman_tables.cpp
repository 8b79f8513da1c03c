// Huffman tables: the standard tables of JPEG Annex K.3 or the image's own,
// their specs as the DHT writer sends them, and the derived code tables the
// block coder reads.
#include <cstdint>
#include <cstring>

#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Chooses the Huffman tables for a scan and expands them into code lookups per symbol.
// __ivo_jpeg_enc_prepare_huffman_code runs the stages in order: four specs go into the state's
// slots, taken from the shared area if its tables pass spec_usable and from the constants here if
// not; then a zeroed entropy state is allocated; then build_derived expands the specs of slots 0
// and 1 into it. Memory comes from the state's pool and is not released here. That call reports
// failure as 0 with an error set in the state.
const uint8_t kDcLumaBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Entry l counts the codes of length l and entry 0 is unused. The counts must add up to the 162
// values that follow, because symbol_count decides how many of them are copied.
const uint8_t kAcLumaBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const uint8_t kAcChromaBits[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr const char* kMemFail = "[%s : memalloc Fail!!(%d)]\n";

// Skips entry 0, which counts no codes. Sixteen bytes can sum to 4080, so callers compare the
// result with 256 before they index values with it.
uint32_t symbol_count(const uint8_t* bits) {
  uint32_t n = 0;
  for (int l = 1; l <= 16; ++l) n += bits[l];
  return n;
}

// A table a decoder accepts: 1 to 256 symbols, canonical codes that leave
// the all-ones code of every length free, DC symbols up to 15.
bool spec_usable(const HuffTableSpec& t, bool dc) {
  const uint32_t n = symbol_count(t.bits);
  if (n == 0 || n > 256) return false;
  uint32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    // After the addition, code is the first free code of length l. Two codes of length 1 give 2 >=
    // 2 and fail; one of length 1 and one of length 2 give 1, then 2 + 1 = 3 < 4, and pass.
    code += t.bits[l];
    if (code >= (1u << l)) return false;
    code <<= 1;
  }
  if (dc) {
    for (uint32_t i = 0; i < n; ++i) {
      if (t.values[i] > 15) return false;
    }
  }
  return true;
}

// Codes count upwards within a length and are doubled on moving to the next. With the standard
// luminance DC table, symbol 0 gets 00, code 1 becomes 2, symbols 1 to 5 get 010 to 110, and 7
// becomes 14, so symbol 6 gets 1110.
void build_derived(const EncHuffSpec* spec, EncDerivedTbl* out) {
  // Symbols that are not in the table keep length 0. Clearing also lets a reused table be rebuilt
  // from another spec.
  std::memset(out, 0, sizeof(EncDerivedTbl));
  uint32_t code = 0;
  uint32_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < spec->table.bits[l] && k < 256; ++i, ++k) {
      const uint8_t sym = spec->table.values[k];
      out->code[sym] = code & ((1u << l) - 1u);
      out->length[sym] = static_cast<uint8_t>(l);
      ++code;
    }
    code <<= 1;
  }
}

}  // namespace
}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

int32_t __ivo_jpeg_enc_create_huffman_tbl(JEInfo* state, const uint8_t* bits, const uint8_t* values,
                                          HuffTableSpec** slot) {
  auto* spec = static_cast<EncHuffSpec*>(pool_alloc(state, sizeof(EncHuffSpec)));
  if (spec == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    ZV_LOGI(kLogTag, kMemFail, "__ivo_jpeg_enc_create_huffman_tbl", 3871);
    return 0;
  }
  std::memset(spec, 0, sizeof(EncHuffSpec));
  // The spec holds a copy, so later changes to the source arrays do not reach it.
  std::memcpy(spec->table.bits, bits, 17);
  spec->table.bits[0] = 0;
  uint32_t n = symbol_count(spec->table.bits);
  // Caps the copy at 256 values; with a shorter table the rest stays zero from the memset above.
  if (n > 256) n = 256;
  std::memcpy(spec->table.values, values, n);
  spec->sent = 0;
  *slot = &spec->table;
  return 1;
}

// Fills the slots in the order DC 0, AC 0, DC 1, AC 1. It returns nothing: a failed allocation
// stops the loop and leaves the remaining slots as they were, so the caller has to test them for
// null.
void __ivo_jpeg_enc_set_huffman_spec_tbl(JEInfo* state) {
  const HuffSpecArea* area = state->huffman_area;
  bool shared = state->use_shared_tables != 0 && area != nullptr;
  // A gray scan uses the luminance tables only; its chrominance slots keep
  // the standard tables whatever the area holds there.
  const bool chroma = state->num_components > 1;
  // One unusable table rejects the whole area. For a gray scan dc1 and ac1 are not checked,
  // because they are not used either.
  if (shared && !(spec_usable(area->dc0, true) && spec_usable(area->ac0, false) &&
                  (!chroma || (spec_usable(area->dc1, true) && spec_usable(area->ac1, false))))) {
    ZV_LOGI(kLogTag, "[%s : unusable Huffman tables, standard ones used!!(%d)]\n",
            "__ivo_jpeg_enc_set_huffman_spec_tbl", 0);
    shared = false;
    // Cleared in the state as well, so the flag agrees with the tables chosen here.
    state->use_shared_tables = 0;
  }
  HuffTableSpec* made = nullptr;
  const struct {
    const uint8_t* bits;
    const uint8_t* values;
    EncHuffSpec** slot;
  } tables[4] = {
      {shared ? area->dc0.bits : kDcLumaBits, shared ? area->dc0.values : kDcValues, &state->dc_specs[0]},
      {shared ? area->ac0.bits : kAcLumaBits, shared ? area->ac0.values : kAcLumaValues, &state->ac_specs[0]},
      {shared && chroma ? area->dc1.bits : kDcChromaBits, shared && chroma ? area->dc1.values : kDcValues,
       &state->dc_specs[1]},
      {shared && chroma ? area->ac1.bits : kAcChromaBits,
       shared && chroma ? area->ac1.values : kAcChromaValues, &state->ac_specs[1]},
  };
  for (const auto& t : tables) {
    if (__ivo_jpeg_enc_create_huffman_tbl(state, t.bits, t.values, &made) == 0) return;
    // The slot record starts with its table.
    *t.slot = reinterpret_cast<EncHuffSpec*>(made);
  }
}

// Expands one spec slot. A DC call allocates a new table, while an AC call reuses the one in
// *table, so that pointer must be null or valid on entry. A slot outside 0 to 3, or an empty one,
// returns 0 without setting an error; __ivo_jpeg_enc_prepare_huffman_code sets it.
int32_t __ivo_jpeg_enc_prepare_derived_tbl(JEInfo* state, int32_t is_dc, int32_t slot,
                                           EncDerivedTbl** table) {
  if (slot < 0 || slot > 3 || table == nullptr) return 0;
  const EncHuffSpec* spec = is_dc ? state->dc_specs[slot] : state->ac_specs[slot];
  if (spec == nullptr) return 0;
  if (is_dc || *table == nullptr) {
    *table = static_cast<EncDerivedTbl*>(pool_alloc(state, sizeof(EncDerivedTbl)));
  }
  if (*table == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    if (is_dc) {
      ZV_LOGI(kLogTag, "__ivo_jpeg_enc_prepare_derived_tbl : memalloc Fail!!\n");
    } else {
      ZV_LOGI(kLogTag, kMemFail, "__ivo_jpeg_enc_prepare_derived_tbl", 4010);
    }
    return 0;
  }
  build_derived(spec, *table);
  return 1;
}

int32_t __ivo_jpeg_enc_prepare_derived_tblDC(JEInfo* state, int32_t slot, EncDerivedTbl** table) {
  return __ivo_jpeg_enc_prepare_derived_tbl(state, 1, slot, table);
}

int32_t __ivo_jpeg_enc_prepare_huffman_code(JEInfo* state) {
  __ivo_jpeg_enc_set_huffman_spec_tbl(state);
  // The spec step reports nothing itself, so an empty slot is the sign that it stopped early.
  for (int s = 0; s < 2; ++s) {
    if (state->dc_specs[s] == nullptr || state->ac_specs[s] == nullptr) {
      set_error(state, ZV_ENC_ERR_NO_MEMORY);
      return 0;
    }
  }
  state->entropy = static_cast<EncEntropyState*>(pool_alloc(state, sizeof(EncEntropyState)));
  if (state->entropy == nullptr) {
    set_error(state, ZV_ENC_ERR_NO_MEMORY);
    ZV_LOGI(kLogTag, kMemFail, "__ivo_jpeg_enc_prepare_huffman_code", 3669);
    return 0;
  }
  // Must come before the loop below: the AC step takes a non-null ac_tbl entry for a table it can
  // reuse, and would write through leftover bytes.
  std::memset(state->entropy, 0, sizeof(EncEntropyState));
  // Both slots are built even for a gray image, whose slot 1 holds the standard chrominance
  // tables.
  for (int s = 0; s < 2; ++s) {
    if (__ivo_jpeg_enc_prepare_derived_tblDC(state, s, &state->entropy->dc_tbl[s]) == 0 ||
        __ivo_jpeg_enc_prepare_derived_tbl(state, 0, s, &state->entropy->ac_tbl[s]) == 0) {
      set_error(state, ZV_ENC_ERR_NO_MEMORY);
      return 0;
    }
  }
  return 1;
}

}  // extern "C"
