// Test fixture of the MCU decoder tests: a decoder state set up from the real
// header parser for the first scan, driven MCU by MCU over memory, file or
// trickling stream input, with the blocks laid out as the coefficient oracle
// lays them out.
#ifndef ZORVI_TESTS_JPEG_SCAN_DECODER_H_
#define ZORVI_TESTS_JPEG_SCAN_DECODER_H_

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/entropy_state.h"
#include "jpeg/decoder/engine/scan_setup.h"
#include "frame/stream_window.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace zv::test {

enum class ScanInput { kMemory, kFile, kTrickle };

// Stream callbacks that hand out at most a few bytes per read.
struct Trickle {
  const Bytes* data;
  size_t pos;
  size_t step;
};

inline int32_t trickle_read(void* handle, void* buffer, int32_t count) {
  auto* t = static_cast<Trickle*>(handle);
  size_t n = std::min({static_cast<size_t>(count), t->step, t->data->size() - t->pos});
  std::memcpy(buffer, t->data->data() + t->pos, n);
  t->pos += n;
  if (t->step < 8) t->step = t->step % 7 + 1;  // 1..7 bytes, varying
  return static_cast<int32_t>(n);
}
inline int32_t trickle_skip(void* handle, void*, int32_t count) {
  auto* t = static_cast<Trickle*>(handle);
  t->pos = std::min(t->data->size(), t->pos + static_cast<size_t>(count));
  return static_cast<int32_t>(t->pos);
}
inline int32_t trickle_rewind(void* handle, void*, int32_t) {
  static_cast<Trickle*>(handle)->pos = 0;
  return 0;
}

// A decoder state set up for the first scan, as the decompression start
// leaves it for the entropy decoder.
class ScanDecoder {
 public:
  ~ScanDecoder() { close(); }

  bool open(const Bytes& jpeg, ScanInput input, uint32_t options = 0, int scale_code = 0) {
    jpeg_ = jpeg;
    if (input == ScanInput::kMemory) {
      info_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg_.data(),
                                      static_cast<int32_t>(jpeg_.size()), 7, options);
    } else if (input == ScanInput::kFile) {
      path_ = dir_.write("scan.jpg", jpeg_);
      info_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(path_.c_str()), 0, 7,
                                      options);
    } else {
      trickle_ = {&jpeg_, 0, 1 << 20};  // the header parser wants whole reads
      info_ = ZORVIKIVO_CreateDecInfoWithStream(&trickle_, static_cast<int32_t>(jpeg_.size()),
                                                trickle_read, trickle_skip, trickle_rewind, 7,
                                                options);
    }
    if (info_ == nullptr) return false;
    buffer_ = KIVOJ_AllocateStreamBuffer(info_->source);
    zv::frame::setup_stream_window(&window_, info_->source, buffer_);
    state_ = KIVOJ_PreInitialize(info_, &window_);
    if (state_ == nullptr) return false;
    KIVOJ_DecoderInfo* s = state_;
    s->scale_code = static_cast<uint32_t>(scale_code);
    s->mcu_width = static_cast<uint8_t>(8 * s->max_h_samp_factor);
    s->mcu_height = static_cast<uint8_t>(8 * s->max_v_samp_factor);
    for (int c = 0; c < s->component_count; ++c) {
      KIVOJ_ComponentInfo* ci = &s->comp_info[c];
      ci->width_in_blocks = ceil_div(s->image_width * ci->h_samp_factor, 8 * s->max_h_samp_factor);
      ci->height_in_blocks = ceil_div(s->image_height * ci->v_samp_factor, 8 * s->max_v_samp_factor);
    }
    s->total_imcu_rows = ceil_div(s->image_height, s->mcu_height);
    zv::frame::fold_read_index(&window_, s->window_buffer);
    trickle_.step = 3;
    return KIVOJ_SetupScan(s) == zv::jpeg::kEngineOk;
  }

  void close() {
    if (state_ != nullptr) {
      KIVOJ_DeleteDecoderInfo(state_);
      ZORVIKIVO_OsFree(state_);
      state_ = nullptr;
    }
    if (info_ != nullptr) {
      KIVOJ_ReleaseStreamBuffer(info_->source, buffer_);
      ZORVIKIVO_DestroyDecInfo(info_);
      info_ = nullptr;
    }
  }

  KIVOJ_DecoderInfo* state() { return state_; }
  DecInfo* info() { return info_; }
  KIVOJ_StreamWindow* window() { return &window_; }

  // Position of MCU row `mcu_row`, as the iMCU-row decoders set it.
  void set_position(uint32_t mcu_row, uint32_t mcu_col) {
    const uint32_t v = state_->comps_in_scan == 1 ? state_->cur_comp_info[0]->v_samp_factor : 1;
    state_->midpoint_row_counter = mcu_row / v;
    state_->current_mcu_row_offset = mcu_row % v;
    state_->current_mcu_col = mcu_col;
  }

  // Decodes with `decoder` (or skips, where `skip` says so) every MCU; the
  // blocks land in `out` laid out as the oracle's. Returns the MCU results.
  template <typename SkipFn>
  std::vector<int> run(Coefficients* out, SkipFn skip, KIVOJ_McuDecodeFn decoder = KIVOJ_DecodeMcu) {
    KIVOJ_DecoderInfo* s = state_;
    out->components.clear();
    for (int c = 0; c < s->component_count; ++c) {
      Coefficients::Component comp;
      comp.h = s->comp_info[c].h_samp_factor;
      comp.v = s->comp_info[c].v_samp_factor;
      comp.width_in_blocks = static_cast<int>(s->comp_info[c].width_in_blocks);
      comp.height_in_blocks = static_cast<int>(s->comp_info[c].height_in_blocks);
      comp.blocks.assign(static_cast<size_t>(comp.width_in_blocks * comp.height_in_blocks) * 64, 0);
      out->components.push_back(comp);
    }
    std::vector<int16_t> storage(10 * 64);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = storage.data() + b * 64;
    std::vector<int> results;
    for (uint32_t my = 0; my < s->mcu_rows_in_scan; ++my) {
      for (uint32_t mx = 0; mx < s->mcus_per_row; ++mx) {
        std::fill(storage.begin(), storage.end(), 0);
        set_position(my, mx);
        const bool skipped = skip(my, mx);
        results.push_back(skipped ? KIVOJ_SkipMcu(s, blocks) : decoder(s, blocks));
        if (!skipped) place(my, mx, blocks, out);
      }
    }
    return results;
  }
  std::vector<int> run(Coefficients* out) {
    return run(out, [](uint32_t, uint32_t) { return false; });
  }

 private:
  static uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

  void place(uint32_t my, uint32_t mx, int16_t** blocks, Coefficients* out) {
    KIVOJ_DecoderInfo* s = state_;
    int b = 0;
    for (int i = 0; i < s->comps_in_scan; ++i) {
      const KIVOJ_ComponentInfo* ci = s->cur_comp_info[i];
      auto& comp = out->components[ci->component_index];
      const uint32_t h = s->comps_in_scan == 1 ? 1 : ci->h_samp_factor;
      const uint32_t v = s->comps_in_scan == 1 ? 1 : ci->v_samp_factor;
      for (uint32_t y = 0; y < v; ++y) {
        for (uint32_t x = 0; x < h; ++x, ++b) {
          const uint32_t row = my * v + y;
          const uint32_t col = mx * h + x;
          if (row >= static_cast<uint32_t>(comp.height_in_blocks) ||
              col >= static_cast<uint32_t>(comp.width_in_blocks)) {
            continue;
          }
          std::memcpy(&comp.blocks[(static_cast<size_t>(row) * comp.width_in_blocks + col) * 64],
                      blocks[b], 64 * sizeof(int16_t));
        }
      }
    }
  }

  Bytes jpeg_;
  zv::test::TempDir dir_;
  std::string path_;
  Trickle trickle_{};
  DecInfo* info_ = nullptr;
  uint8_t* buffer_ = nullptr;
  KIVOJ_StreamWindow window_{};
  KIVOJ_DecoderInfo* state_ = nullptr;
};

// First differing coefficient, or "" when equal. The blocks above MCU row
// `from_mcu_row` of an interleaved scan are ignored.
inline std::string compare(const Coefficients& want, const Coefficients& got, int from_mcu_row = 0) {
  if (want.components.size() != got.components.size()) return "component count";
  for (size_t c = 0; c < want.components.size(); ++c) {
    const auto& w = want.components[c];
    const auto& g = got.components[c];
    if (w.width_in_blocks != g.width_in_blocks || w.height_in_blocks != g.height_in_blocks) {
      return "geometry of component " + std::to_string(c);
    }
    const int first_row = from_mcu_row * w.v;
    for (size_t i = static_cast<size_t>(first_row) * w.width_in_blocks * 64; i < w.blocks.size(); ++i) {
      if (w.blocks[i] != g.blocks[i]) {
        const size_t block = i / 64;
        return "component " + std::to_string(c) + " block row " +
               std::to_string(block / w.width_in_blocks) + " col " +
               std::to_string(block % w.width_in_blocks) + " coef " + std::to_string(i % 64) +
               ": want " + std::to_string(w.blocks[i]) + " got " + std::to_string(g.blocks[i]);
      }
    }
  }
  return "";
}

// Entropy-coded data of the first scan: [start, end) of the file.
inline void scan_bounds(const Bytes& jpeg, size_t* start, size_t* end) {
  size_t i = 2;
  while (i + 4 < jpeg.size()) {
    const int marker = jpeg[i + 1];
    const size_t length = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    i += 2 + length;
    if (marker == 0xDA) break;
  }
  *start = i;
  size_t j = i;
  while (j + 1 < jpeg.size() && !(jpeg[j] == 0xFF && jpeg[j + 1] == 0xD9)) ++j;
  *end = j;
}

inline EncodeSpec spec_of(int w, int h, JpegColor color, std::vector<std::pair<int, int>> sampling,
                   int restart = 0, int quality = 90, bool optimize = false) {
  EncodeSpec s;
  s.width = w;
  s.height = h;
  s.color = color;
  s.sampling = std::move(sampling);
  s.restart_interval = restart;
  s.quality = quality;
  s.optimize_coding = optimize;
  return s;
}

inline const std::vector<std::pair<int, int>> k420 = {{2, 2}, {1, 1}, {1, 1}};
inline const std::vector<std::pair<int, int>> k422 = {{2, 1}, {1, 1}, {1, 1}};
inline const std::vector<std::pair<int, int>> k440 = {{1, 2}, {1, 1}, {1, 1}};
inline const std::vector<std::pair<int, int>> k444 = {{1, 1}, {1, 1}, {1, 1}};

// Zig-zag position -> natural position, walked along the anti-diagonals.
inline std::vector<int> zigzag() {
  std::vector<int> order;
  for (int d = 0; d < 15; ++d) {
    for (int i = 0; i <= d; ++i) {
      const int row = d % 2 == 0 ? d - i : i;
      const int col = d - row;
      if (row < 8 && col < 8) order.push_back(row * 8 + col);
    }
  }
  return order;
}

// The store rule replayed on the symbols a baseline encoder writes for the
// block (runs above 15 split into runs of sixteen zeros): coefficient 0, and
// the AC coefficients whose symbol starts at a zig-zag position below
// `limit`. Limit 1 keeps the DC alone.
inline void mask_block(int16_t* block, int limit) {
  static const std::vector<int> zz = zigzag();
  int16_t kept[64] = {block[0]};
  int k = 1;  // position at which the next symbol starts
  for (int p = 1; p < 64 && k < limit; ++p) {
    if (block[zz[p]] == 0) continue;
    while (p - k > 15 && k < limit) k += 16;  // a run of sixteen zeros
    if (k >= limit) break;
    kept[zz[p]] = block[zz[p]];
    k = p + 1;
  }
  std::copy(kept, kept + 64, block);
}

inline Coefficients masked(Coefficients c, int limit) {
  for (auto& comp : c.components) {
    for (size_t b = 0; b < comp.blocks.size(); b += 64) mask_block(&comp.blocks[b], limit);
  }
  return c;
}

// The MCU decoder of a sequential decode and the scale it stores for: the
// coefficients it must give are libjpeg-turbo's, each block cut after the
// zig-zag position `store_limit` (64: whole blocks).
struct SequentialFlavour {
  KIVOJ_McuDecodeFn decoder = KIVOJ_DecodeMcu;
  int scale_code = 0;
  int store_limit = 64;
};

// Decodes every MCU of the first scan of `jpeg` from each of `inputs` with
// the flavour's decoder: every MCU decodes, to libjpeg-turbo's coefficients
// masked by the flavour's store rule.
inline void expect_coefficients_match(const Bytes& jpeg, std::initializer_list<ScanInput> inputs,
                                      const SequentialFlavour& flavour = {}) {
  const Coefficients all = read_coefficients(jpeg);
  ASSERT_TRUE(all.ok);
  const Coefficients want = flavour.store_limit < 64 ? masked(all, flavour.store_limit) : all;
  for (ScanInput input : inputs) {
    SCOPED_TRACE("input " + std::to_string(static_cast<int>(input)) + ", scale code " +
                 std::to_string(flavour.scale_code));
    ScanDecoder d;
    ASSERT_TRUE(d.open(jpeg, input, 0, flavour.scale_code));
    Coefficients got;
    const std::vector<int> results =
        d.run(&got, [](uint32_t, uint32_t) { return false; }, flavour.decoder);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(),
                            [](int r) { return r == zv::jpeg::kMcuOk; }));
    EXPECT_EQ("", compare(want, got));
  }
}

// Progressive scripts of the progressive tests. Spectral selection and
// successive approximation down to Al 3, refinement of every band, for three
// components.
inline std::vector<ScanSpec> deep_script_ycc() {
  return {
      {{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 5, 0, 3},  {{2}, 1, 63, 0, 1},      {{1}, 1, 63, 0, 1},
      {{0}, 6, 63, 0, 3},      {{0}, 1, 63, 3, 2}, {{0, 1, 2}, 0, 0, 2, 1}, {{0}, 1, 63, 2, 1},
      {{0, 1, 2}, 0, 0, 1, 0}, {{1}, 1, 63, 1, 0}, {{2}, 1, 63, 1, 0},      {{0}, 1, 63, 1, 0},
  };
}

// Per-component DC scans (non-interleaved, the first of them chroma) and
// spectral selection only.
inline std::vector<ScanSpec> split_script_ycc() {
  return {
      {{1}, 0, 0, 0, 0},  {{0}, 0, 0, 0, 0},   {{2}, 0, 0, 0, 0},  {{0}, 1, 2, 0, 0},
      {{0}, 3, 20, 0, 0}, {{0}, 21, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0},
  };
}

inline std::vector<ScanSpec> deep_script_gray() {
  return {
      {{0}, 0, 0, 0, 3}, {{0}, 1, 9, 0, 2},   {{0}, 10, 63, 0, 3},
      {{0}, 0, 0, 3, 2}, {{0}, 10, 63, 3, 2}, {{0}, 1, 63, 2, 1},
      {{0}, 0, 0, 2, 1}, {{0}, 0, 0, 1, 0},   {{0}, 1, 63, 1, 0},
  };
}

// Offset of the entropy-coded data of scan `index` (0-based) and of the
// marker after it; both 0 when the file has no such scan.
inline void scan_data(const Bytes& jpeg, int index, size_t* start, size_t* end) {
  int seen = -1;
  size_t i = 2;
  while (i + 4 < jpeg.size()) {
    const int marker = jpeg[i + 1];
    const size_t length = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    i += 2 + length;
    if (marker != 0xDA) continue;
    size_t j = i;
    while (j + 1 < jpeg.size() &&
           !(jpeg[j] == 0xFF && jpeg[j + 1] != 0 && (jpeg[j + 1] < 0xD0 || jpeg[j + 1] > 0xD7))) {
      ++j;
    }
    if (++seen == index) {
      *start = i;
      *end = j;
      return;
    }
    i = j;
  }
  *start = *end = 0;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_SCAN_DECODER_H_
