// Huffman optimisation of baseline encodes: a statistics pass runs the
// image through the fetchers and the coefficient pass with the block coder
// replaced by a symbol counter, and the optimal tables of T.81 Annex K.2
// are built from the counts. Tall images are counted in up to four strips
// on their own threads; every strip after the first starts at a restart
// boundary, so the summed counts are those of the whole image.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::jpegenc {
namespace {

constexpr int32_t kMinThreadedHeight = 512;
constexpr int kMaxStrips = 4;
constexpr int kDeepest = 257;  // code lengths the unlimited tree can reach

// Four zeroed count arrays in one block: DC 0, DC 1, AC 0, AC 1.
uint32_t* new_counts() {
  const size_t bytes = sizeof(uint32_t) * 4 * ZV_HUFF_COUNTS;
  auto* block = static_cast<uint32_t*>(ZORVIKIVO_OsMalloc(bytes));
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

int32_t gather_slot(JEInfo* state, int16_t* const* blocks) {
  return encode_mcu_gather(state, blocks, 0);
}

// A state that counts instead of coding: the record's image with the
// standard tables, an output that takes nothing. Null (logged) on failure.
JEInfo* counting_state(JpegEncParam* param, int32_t quality, uint32_t* const* dc,
                       uint32_t* const* ac) {
  EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, nullptr, nullptr, 0};
  HuffSpecArea own = quality_area(quality);
  // Baseline symbols are counted, whatever the record asks for.
  JpegEncParam baseline = *param;
  baseline.progressive = 0;
  JEInfo* state = __ivo_jpeg_enc_initiaize(&baseline, &desc, &own, nullptr);
  if (state == nullptr) {
    ZV_LOGI(kLogTag, "ivo_encode_jpeg : ivo_EJpgInitiaize Fail!!\n");
    return nullptr;
  }
  // The area lives only for this call.
  state->huffman_area = nullptr;
  state->gather_statistics = 1;
  state->gather_mcu = gather_slot;
  for (int t = 0; t < 2; ++t) {
    state->dc_counts[t] = dc[t];
    state->ac_counts[t] = ac[t];
  }
  return state;
}

void release_state(JEInfo* state) {
  __ivo_jpeg_enc_release_mem(state);
  ZORVIKIVO_OsFree(state);
}

// The tables the state's scan uses, built into the area from the counts;
// false when one cannot be built.
bool build_scan_tables(const JEInfo* state, uint32_t* const* dc, uint32_t* const* ac,
                       HuffSpecArea* area) {
  HuffTableSpec* dc_specs[2] = {&area->dc0, &area->dc1};
  HuffTableSpec* ac_specs[2] = {&area->ac0, &area->ac1};
  bool dc_built[2] = {}, ac_built[2] = {};
  for (int ci = 0; ci < state->comps_in_scan; ++ci) {
    const EncComponent* c = state->scan_components[ci];
    const int d = c->dc_slot & 1, a = c->ac_slot & 1;
    if (!dc_built[d]) {
      if (!build_optimal_table(dc[d], dc_specs[d], false)) return false;
      dc_built[d] = true;
    }
    if (!ac_built[a]) {
      if (!build_optimal_table(ac[a], ac_specs[a], false)) return false;
      ac_built[a] = true;
    }
  }
  return true;
}

// The record's rows through the counting state.
void count_rows(JEInfo* state) {
  const uint32_t step = 8u * state->max_v;
  uint32_t done = 0;
  while (done < static_cast<uint32_t>(state->image_height) && state->error_code == 0) {
    __ivo_jpeg_enc_process_image_data(state);
    done += step;
  }
}

bool strip_format(uint32_t format) {
  return format <= 8 || format == kFmtI440 || format == kFmtI444 || format == kFmtYuyv;
}

void* scan_thread_main(void* strip) {
  _ivo_thread_scan_huffman(strip);
  return nullptr;
}

}  // namespace

bool build_optimal_table(const uint32_t* counts, HuffTableSpec* spec, bool any_depth) {
  // Merged counts can pass 32 bits on the largest images.
  uint64_t freq[257];
  int32_t size[257];
  int32_t next[257];
  for (int i = 0; i < 256; ++i) freq[i] = counts[i];
  freq[256] = 1;  // the pseudo-symbol keeps the all-ones code unused
  for (int i = 0; i < 257; ++i) {
    size[i] = 0;
    next[i] = -1;
  }
  for (;;) {
    // The two smallest non-zero counts, ties to the larger symbol.
    int c1 = -1, c2 = -1;
    uint64_t v1 = UINT64_MAX, v2 = UINT64_MAX;
    for (int i = 0; i < 257; ++i) {
      if (freq[i] != 0 && freq[i] <= v1) {
        v1 = freq[i];
        c1 = i;
      }
    }
    for (int i = 0; i < 257; ++i) {
      if (freq[i] != 0 && freq[i] <= v2 && i != c1) {
        v2 = freq[i];
        c2 = i;
      }
    }
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++size[c1];
    while (next[c1] >= 0) {
      c1 = next[c1];
      ++size[c1];
    }
    next[c1] = c2;
    ++size[c2];
    while (next[c2] >= 0) {
      c2 = next[c2];
      ++size[c2];
    }
  }
  int32_t bits[kDeepest + 1] = {};
  int32_t longest = 0;
  for (int i = 0; i < 257; ++i) {
    if (size[i] == 0) continue;
    ++bits[size[i]];
    if (size[i] > longest) longest = size[i];
  }
  if (longest > 32 && !any_depth) return false;
  // Lengths over 16: two symbols of the longest length leave it, one moves
  // up a length, and a shorter code becomes the prefix of two.
  for (int i = longest; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  int i = 16;
  while (i > 0 && bits[i] == 0) --i;
  if (i > 0) --bits[i];  // the pseudo-symbol
  spec->bits[0] = 0;
  for (int l = 1; l <= 16; ++l) spec->bits[l] = static_cast<uint8_t>(bits[l]);
  int p = 0;
  for (int l = 1; l <= longest; ++l) {
    for (int s = 0; s < 256; ++s) {
      if (size[s] == l && p < 256) spec->values[p++] = static_cast<uint8_t>(s);
    }
  }
  for (; p < 256; ++p) spec->values[p] = 0;
  return true;
}

int32_t huffman_statistics(JpegEncParam* param, int32_t quality, HuffSpecArea* area, bool strips) {
  return strips ? ivo_multi_scanning_huffman(param, quality, area)
                : ivo_get_scanning_huffman(param, quality, area);
}

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

int32_t kivo_jpeg_gen_optimal_table(void*, HuffTableSpec* spec, const uint32_t* counts) {
  if (spec == nullptr || counts == nullptr) return 0;
  return build_optimal_table(counts, spec, false) ? 1 : 0;
}

int32_t __ivo_jpeg_enc_encode_htest_one_block(JEInfo* state, int16_t* const* blocks) {
  EncEntropyState* e = state->entropy;
  EncBitState w{e->bit_buffer, e->bit_count, {e->last_dc[0], e->last_dc[1], e->last_dc[2]}, state};
  __ivo_jpeg_write_restart_marker(state, &w);
  const HuffCountFn count = state->huff_count;
  for (uint32_t b = 0; b < state->blocks_in_mcu; ++b) {
    const uint32_t ci = state->mcu_membership[b];
    const EncComponent* c = state->scan_components[ci];
    uint32_t* dc = state->dc_counts[c->dc_slot & 3];
    uint32_t* ac = state->ac_counts[c->ac_slot & 3];
    if (dc == nullptr || ac == nullptr) return 0;
    if (!count(blocks[b], w.last_dc[ci], dc, ac)) return 0;
    w.last_dc[ci] = blocks[b][0];
  }
  e->bit_buffer = w.bit_buffer;
  e->bit_count = w.bit_count;
  for (int c = 0; c < 3; ++c) e->last_dc[c] = w.last_dc[c];
  return 1;
}

int32_t encode_mcu_gather(JEInfo* state, int16_t* const* blocks, uint32_t) {
  __ivo_jpeg_enc_encode_htest_one_block(state, blocks);
  return 1;
}

int32_t ivo_get_scanning_huffman_with_ptr(JpegEncParam* param, int32_t quality,
                                          uint32_t** dc_counts, uint32_t** ac_counts) {
  if (param == nullptr || dc_counts == nullptr || ac_counts == nullptr) return 0;
  for (int t = 0; t < 2; ++t) {
    if (dc_counts[t] == nullptr || ac_counts[t] == nullptr) return 0;
  }
  JEInfo* state = counting_state(param, quality, dc_counts, ac_counts);
  if (state == nullptr) return 0;
  if (param->strip_mode != 0 && !position_strip(state, param)) {
    release_state(state);
    return 0;
  }
  count_rows(state);
  const bool ok = state->error_code == 0;
  __ivo_jpeg_enc_make_end_mark(state);
  release_state(state);
  return ok ? 1 : 0;
}

int32_t ivo_get_scanning_huffman(JpegEncParam* param, int32_t quality, HuffSpecArea* area) {
  if (param == nullptr || area == nullptr) return 0;
  uint32_t* counts = new_counts();
  if (counts == nullptr) return 0;
  uint32_t* dc[2] = {counts, counts + ZV_HUFF_COUNTS};
  uint32_t* ac[2] = {counts + 2 * ZV_HUFF_COUNTS, counts + 3 * ZV_HUFF_COUNTS};
  JEInfo* state = counting_state(param, quality, dc, ac);
  if (state == nullptr) {
    ZORVIKIVO_OsFree(counts);
    return 0;
  }
  count_rows(state);
  // A failed fetch leaves counts that the real encode would not match.
  bool ok = state->error_code == 0;
  if (ok) {
    HuffSpecArea built = *area;
    ok = build_scan_tables(state, dc, ac, &built);
    if (ok) *area = built;
  }
  __ivo_jpeg_enc_make_end_mark(state);
  release_state(state);
  ZORVIKIVO_OsFree(counts);
  return ok ? 1 : 0;
}

uint32_t _ivo_thread_scan_huffman(void* record) {
  auto* strip = static_cast<HuffScanStrip*>(record);
  if (strip == nullptr) return 0;
  uint32_t* dc[2] = {strip->counts[0], strip->counts[1]};
  uint32_t* ac[2] = {strip->counts[2], strip->counts[3]};
  strip->result = static_cast<uint32_t>(
      ivo_get_scanning_huffman_with_ptr(&strip->param, strip->quality, dc, ac));
  strip->done = 1;
  return 0;
}

int32_t ivo_multi_scanning_huffman(JpegEncParam* param, int32_t quality, HuffSpecArea* area) {
  if (param == nullptr || area == nullptr) return 0;
  const int32_t height = param->height;
  if (height < kMinThreadedHeight) return ivo_get_scanning_huffman(param, quality, area);
  if (!strip_format(param->color_format)) return 0;
  int32_t rows = (height / kMaxStrips + 15) / 16 * 16;
  if (kMaxStrips * rows < height) rows += 16;
  auto* strips = static_cast<HuffScanStrip*>(ZORVIKIVO_OsMalloc(sizeof(HuffScanStrip) * kMaxStrips));
  if (strips == nullptr) return 0;
  std::memset(static_cast<void*>(strips), 0, sizeof(HuffScanStrip) * kMaxStrips);
  pthread_t threads[kMaxStrips];
  bool started[kMaxStrips] = {};
  int count = 0;
  for (int k = 0; k < kMaxStrips && k * rows < height; ++k) {
    const int32_t first = k * rows;
    const int32_t n = height - first < rows ? height - first : rows;
    HuffScanStrip* s = &strips[k];
    fill_strip_position(&s->param, param, first, n, first + n >= height);
    s->quality = quality;
    started[k] = ZORVIKIVO_OsThreadCreate(scan_thread_main, s, &threads[k]) == 1;
    ++count;
    if (!started[k]) break;
  }
  bool ok = true;
  for (int k = 0; k < count; ++k) {
    if (started[k]) ZORVIKIVO_OsThreadWait(threads[k], -1);
    ok = ok && started[k] && strips[k].done != 0 && strips[k].result == 1;
  }
  // Every strip of the image must have been counted.
  ok = ok && static_cast<int64_t>(count) * rows >= height;
  int32_t result = 0;
  uint32_t* counts = ok ? new_counts() : nullptr;
  if (counts != nullptr) {
    uint32_t* dc[2] = {counts, counts + ZV_HUFF_COUNTS};
    uint32_t* ac[2] = {counts + 2 * ZV_HUFF_COUNTS, counts + 3 * ZV_HUFF_COUNTS};
    JEInfo* state = counting_state(param, quality, dc, ac);
    if (state != nullptr) {
      for (int k = 0; k < count; ++k) {
        for (int t = 0; t < 4; ++t) {
          for (int i = 0; i < ZV_HUFF_COUNTS; ++i) counts[t * ZV_HUFF_COUNTS + i] += strips[k].counts[t][i];
        }
      }
      HuffSpecArea built = *area;
      if (build_scan_tables(state, dc, ac, &built)) {
        *area = built;
        result = 1;
      }
      release_state(state);
    }
    ZORVIKIVO_OsFree(counts);
  }
  ZORVIKIVO_OsFree(strips);
  return result;
}

EncVirtBArray* request_virt_barray(void*, int32_t pre_zero, uint32_t blocks_per_row, uint32_t rows,
                                   uint32_t rows_accessed) {
  auto* d = static_cast<EncVirtBArray*>(ZORVIKIVO_OsMalloc(sizeof(EncVirtBArray)));
  if (d == nullptr) return nullptr;
  d->rows = nullptr;
  d->blocks_per_row = blocks_per_row;
  d->rows_in_array = rows;
  d->rows_accessed = rows_accessed;
  d->pre_zero = pre_zero;
  return d;
}

uint32_t kivo_jround_up(uint32_t a, uint32_t b) {
  if (b == 0) return a;
  const uint32_t t = a + b - 1;
  return t - t % b;
}

}  // extern "C"
