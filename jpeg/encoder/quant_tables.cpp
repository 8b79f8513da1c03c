// Quantisation tables: quality scaling of the base tables and the reciprocal
// divisors the quantiser multiplies by.
#include <cstdint>
#include <cstring>

#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"

namespace zv::jpegenc {
namespace {

// Base tables of JPEG Annex K.1, natural order.
const uint8_t ivo_luminanceQuantTbl[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t ivo_chrominanceQuantTbl[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr const char* kQuality = "__ivo_jpeg_enc_set_quality";

}  // namespace

// Gives other files access to a table that is private to this one. The array is static, so the
// pointer stays valid and must not be freed.
const uint8_t* chrominance_base_table() { return ivo_chrominanceQuantTbl; }

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

// Gives the 1-based position of the highest set bit: 8 gives 4, 255 gives 8. Zero is handled apart
// because __builtin_clz(0) is undefined.
int32_t flss(uint16_t value) { return value == 0 ? 0 : 32 - __builtin_clz(value); }

// Fills one entry in each of four 64-entry arrays laid end to end: multiplier q, rounding term c,
// scale and shift. A magnitude x is then divided with rounding as ((x + c) * q) >> r, where r is
// 16 plus the stored shift.
int32_t compute_reciprocal(uint16_t divisor, uint16_t* dtbl) {
  if (divisor <= 1) {
    // No 16-bit reciprocal exists; the encoder's divisors are 8 or more.
    dtbl[0] = 1;
    dtbl[64] = 0;
    dtbl[128] = 1;
    dtbl[192] = 0;
    return 0;
  }
  int32_t r = 15 + flss(divisor);
  uint32_t q = (1u << r) / divisor;
  const uint32_t m = (1u << r) % divisor;
  uint32_t c = divisor / 2u;
  // For divisor 8, r is 19 and q is 65536, one too large for 16 bits, so both are reduced: q
  // 32768, r 18. For 56, the remainder 8 is small, so q stays rounded down at 37449 and c rises
  // from 28 to 29 to make up for it. For 24, the remainder 16 exceeds 12, so q is rounded up to
  // 43691.
  if (m == 0) {
    q >>= 1;
    --r;
  } else if (m <= divisor / 2u) {
    ++c;
  } else {
    ++q;
  }
  dtbl[0] = static_cast<uint16_t>(q);
  dtbl[64] = static_cast<uint16_t>(c);
  dtbl[128] = static_cast<uint16_t>(1u << (32 - r));
  dtbl[192] = static_cast<uint16_t>(r - 16);
  // r is 16 only for divisor 2, where the scale 1 << 16 does not fit its 16-bit entry; 0 reports
  // that.
  return r > 16 ? 1 : 0;
}

// All three blocks are allocated before the state is touched, so a failure leaves the slot's
// previous tables in use. `quality` must be non-zero, as it is used as a divisor.
int32_t __ivo_jpeg_enc_set_quant_table(JEInfo* state, const uint8_t* base_table, int32_t slot) {
  if (state == nullptr || base_table == nullptr || slot < 0 || slot > 3) return 0;
  auto* values = static_cast<uint32_t*>(pool_alloc(state, 64 * sizeof(uint32_t)));
  if (values == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_set_quant_table", 3470);
    return 0;
  }
  auto* dqt = static_cast<EncQuantTable*>(pool_alloc(state, sizeof(EncQuantTable)));
  if (dqt == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_set_quant_table", 3484);
    return 0;
  }
  auto* divisors = static_cast<uint16_t*>(pool_alloc(state, 4 * 64 * sizeof(uint16_t)));
  if (divisors == nullptr) {
    state->error_code = ZV_ENC_ERR_NO_MEMORY;
    ZV_LOGI(kLogTag, "[%s : memalloc Fail!!(%d)]\n", "__ivo_jpeg_enc_set_quant_table", 3498);
    return 0;
  }
  const int32_t q = state->quality;
  // The scale is a percentage: quality 25 gives 200, 50 gives 100, 75 gives 50 and 100 gives 0. A
  // base value of 16 at quality 75 becomes (800 + 50) / 100 = 8. At quality 100 each value comes
  // out as 0 and is raised to 1.
  const int32_t scale = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int i = 0; i < 64; ++i) {
    int32_t t = (scale * base_table[i] + 50) / 100;
    t = t < 1 ? 1 : t > 255 ? 255 : t;
    values[i] = static_cast<uint32_t>(t);
    dqt->values[i] = static_cast<uint32_t>(t);
    // 8 * t lies between 8 and 2040, so it fits 16 bits and a reciprocal always exists; the result
    // needs no check.
    compute_reciprocal(static_cast<uint16_t>(8 * t), divisors + i);
  }
  dqt->sent = 0;
  state->quant_values[slot] = values;
  state->quant_tables[slot] = dqt;
  state->divisors[slot] = divisors;
  return 1;
}

int32_t __ivo_jpeg_enc_set_quality(JEInfo* state) {
  // Zero becomes 1 to avoid a division by zero. The unsigned comparison also catches negative
  // values, which become 100.
  if (state->quality == 0) state->quality = 1;
  if (static_cast<uint32_t>(state->quality) > 100) state->quality = 100;
  if (state->has_source_spec != 0 && state->source != nullptr) {
    // Tables from the source replace the built-in pair and are scaled by the same quality. At most
    // four are taken, one for each slot.
    for (int32_t i = 0; i < state->source->num_tables && i < 4; ++i) {
      if (__ivo_jpeg_enc_set_quant_table(state, state->source->base_tables[i], i) == 0) {
        ZV_LOGI(kLogTag, "[%s : __ivo_jpeg_enc_set_quant_table Fail!!(%d)]\n", kQuality, 3270);
        return 0;
      }
    }
    return 1;
  }
  if (__ivo_jpeg_enc_set_quant_table(state, ivo_luminanceQuantTbl, 0) == 0) {
    ZV_LOGI(kLogTag, "[%s : __ivo_jpeg_enc_set_quant_table Fail!!(%d)]\n", kQuality, 3280);
    return 0;
  }
  if (__ivo_jpeg_enc_set_quant_table(state, ivo_chrominanceQuantTbl, 1) == 0) {
    ZV_LOGI(kLogTag, "[%s : __ivo_jpeg_enc_set_quant_table Fail!!(%d)]\n", kQuality, 3286);
    return 0;
  }
  return 1;
}

}  // extern "C"
