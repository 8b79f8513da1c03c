// Decoder states for the engine and stage tests, made through the creation
// API rather than by filling fields: a decode-info record over a JPEG in
// memory (or in a file), its stream window, the caller's canvas and the
// state at the stage a test needs (header parsed, geometry chosen, or fully
// created by KIVOJ_Initialize). Everything is released with the fixture.
#ifndef ZORVI_TESTS_JPEG_STATE_FIXTURE_H_
#define ZORVI_TESTS_JPEG_STATE_FIXTURE_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/output_geometry.h"
#include "jpeg/decoder/modes/row_loop.h"
#include "tests/jpeg/color_reference.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_codes.h"

namespace zv::test {

// How far the fixture takes the state.
enum class StateStage {
  kParsed,    // KIVOJ_PreInitialize: header parsed
  kGeometry,  // and the output geometry chosen (before the decompression start)
  kStarted,   // KIVOJ_Initialize: ready for the row controllers
};

// A window of the image (the record's region fields) and its sample size.
struct StateWindow {
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t sample_size = 0;
};

struct StateRequest {
  uint32_t width = 0, height = 0;  // the request (the canvas); 0: the image's side
  uint32_t format = ZV_COLOR_RGBA8888;
  uint32_t options = 0;
  int32_t mode = 0;
  std::string path;        // the file to read instead of memory
  const StateWindow* window = nullptr;
  ZORVIKIVO_CheckCallback check = nullptr;  // the record's check function
  // Anything else a caller sets in the record before the state is made.
  std::function<void(DecInfo*)> prepare;
  StateStage stage = StateStage::kStarted;
};

// Width and height of the frame header of `jpeg` (walking its segments from
// the SOI on), or 0 x 0.
inline std::pair<uint32_t, uint32_t> frame_size(const Bytes& jpeg) {
  size_t i = 2;
  while (i + 8 < jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t m = jpeg[i + 1];
    if (m >= 0xC0 && m <= 0xC2) {
      return {static_cast<uint32_t>(jpeg[i + 7] << 8 | jpeg[i + 8]),
              static_cast<uint32_t>(jpeg[i + 5] << 8 | jpeg[i + 6])};
    }
    i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return {0, 0};
}

class DecoderFixture {
 public:
  explicit DecoderFixture(Bytes jpeg, StateRequest r = {}) : jpeg_(std::move(jpeg)) {
    const auto size = frame_size(jpeg_);
    if (r.width == 0) r.width = size.first;
    if (r.height == 0) r.height = size.second;
    info_ = r.path.empty()
                ? ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, jpeg_.data(),
                                          static_cast<int32_t>(jpeg_.size()),
                                          static_cast<int32_t>(r.format), r.options)
                : ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(r.path.c_str()), 0,
                                          static_cast<int32_t>(r.format), r.options);
    if (info_ == nullptr) return;
    if (r.mode != 0) ZORVIKIVO_SetDecMode(info_, r.mode);
    if (r.window != nullptr) set_window(*r.window);
    if (r.check != nullptr) info_->check_fn = r.check;
    if (r.prepare) r.prepare(info_);
    block_ = KIVOJ_AllocateStreamBuffer(info_->source);
    zv::frame::setup_stream_window(&window_, info_->source, block_);
    // The canvas holds exactly the request in the output format (four bytes
    // a pixel for a code the layout model does not know).
    size_t bytes = ref_canvas_bytes(r.format, r.width, r.height);
    if (bytes == 0) bytes = size_t{r.width} * r.height * 4;
    canvas_.assign(bytes, 0);
    request_ = KIVOJ_OutputRequest{0, 0, canvas_.data(), r.width, r.height};
    switch (r.stage) {
      case StateStage::kStarted:
        state_ = KIVOJ_Initialize(info_, &window_, &request_);
        break;
      case StateStage::kGeometry:
        info_->output_width = static_cast<int32_t>(r.width);
        state_ = KIVOJ_PreInitialize(info_, &window_);
        if (state_ != nullptr &&
            !zv::jpeg::choose_output_geometry(info_, &request_, state_, false)) {
          release_state();
        }
        break;
      case StateStage::kParsed:
        state_ = KIVOJ_PreInitialize(info_, &window_);
        break;
    }
  }
  ~DecoderFixture() {
    release_state();
    if (info_ != nullptr) {
      KIVOJ_ReleaseStreamBuffer(info_->source, block_);
      ZORVIKIVO_DestroyDecInfo(info_);
    }
  }
  DecoderFixture(const DecoderFixture&) = delete;
  DecoderFixture& operator=(const DecoderFixture&) = delete;

  // The record's window fields, as a caller of a windowed decode sets them.
  void set_window(const StateWindow& w) {
    info_->region.flag = 1;
    info_->region.x = w.x;
    info_->region.y = w.y;
    info_->region.width = w.w;
    info_->region.height = w.h;
    info_->sample_size = w.sample_size;
  }

  void release_state() {
    if (state_ == nullptr) return;
    KIVOJ_DeleteDecoderInfo(state_);
    ZORVIKIVO_OsFree(state_);
    state_ = nullptr;
  }

  KIVOJ_DecoderInfo* state() const { return state_; }
  DecInfo* info() const { return info_; }
  KIVOJ_StreamWindow& window() { return window_; }
  uint8_t* window_block() const { return block_; }
  KIVOJ_OutputRequest& request() { return request_; }
  std::vector<uint8_t>& canvas() { return canvas_; }
  const Bytes& jpeg() const { return jpeg_; }

 private:
  Bytes jpeg_;
  DecInfo* info_ = nullptr;
  uint8_t* block_ = nullptr;
  KIVOJ_StreamWindow window_{};
  std::vector<uint8_t> canvas_;
  KIVOJ_OutputRequest request_{};
  KIVOJ_DecoderInfo* state_ = nullptr;
};

// The row loop of the decode drivers around `controller`: one output row a
// call, the rows produced added to the state's current row, until the
// controller ends (101) or fails (201), the current row reaches the span
// height or `stop_row`, or the status word of `poll` (when given) is set,
// which gives 201. Returns the last result.
inline int pull_rows(KIVOJ_DecoderInfo* state, zv::jpeg::RowControllerFn controller,
                     int64_t stop_row = std::numeric_limits<int64_t>::max(),
                     const DecInfo* poll = nullptr) {
  int r = zv::jpeg::kRowAgain;
  while (state->current_row < state->span_height && state->current_row < stop_row) {
    if (poll != nullptr && poll->status.load(std::memory_order_relaxed) != 0) {
      return zv::jpeg::kEngineError;
    }
    uint32_t produced = 0;
    uint8_t* row = nullptr;
    r = controller(state, &row, &produced, 1);
    state->current_row = static_cast<uint16_t>(state->current_row + produced);
    if (r == zv::jpeg::kRowStop || r == zv::jpeg::kEngineError) break;
  }
  return r;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_STATE_FIXTURE_H_
