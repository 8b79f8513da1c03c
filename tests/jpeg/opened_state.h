// A decoder state opened as the decode driver opens one for a whole-image
// decode (clone record of a parent, stream window, KIVOJ_Initialize), ready
// for its rows to be pulled by hand.
#ifndef ZORVI_TESTS_JPEG_OPENED_STATE_H_
#define ZORVI_TESTS_JPEG_OPENED_STATE_H_

#include <cstdint>
#include <thread>
#include <vector>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_decode.h"

namespace zv::test {

// The check function of a record (null: the record's own).
using CheckHook = int32_t (*)(DecInfo* dec, int32_t rows);

// A state of its own clone of `parent` decoding the whole image into `out`,
// a w x h canvas in the parent's format. state() is null when it could not
// be opened.
class OpenedState {
 public:
  OpenedState(DecInfo* parent, uint8_t* out, uint32_t w, uint32_t h, CheckHook check = nullptr) {
    dec_ = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 0, 0, 0);
    if (dec_ == nullptr) return;
    dec_->region.flag = 0;  // a whole-image decode, not a window
    if (check != nullptr) dec_->check_fn = check;
    block_ = KIVOJ_AllocateStreamBuffer(dec_->source);
    if (ZORVIKIVO_Seek_IO(dec_->source, dec_->stream_offset, kIoSeekSet) < 0) return;
    zv::frame::setup_stream_window(&window_, dec_->source, block_);
    KIVOJ_OutputRequest request{0, 0, out, w, h};
    state_ = KIVOJ_Initialize(dec_, &window_, &request);
  }
  ~OpenedState() {
    if (state_ != nullptr) {
      KIVOJ_DeleteDecoderInfo(state_);
      ZORVIKIVO_OsFree(state_);
    }
    if (dec_ != nullptr) {
      KIVOJ_ReleaseStreamBuffer(dec_->source, block_);
      ZORVIKIVO_DestroyDecInfo(dec_);
    }
  }
  OpenedState(const OpenedState&) = delete;
  OpenedState& operator=(const OpenedState&) = delete;

  KIVOJ_DecoderInfo* state() const { return state_; }
  DecInfo* dec() const { return dec_; }

 private:
  DecInfo* dec_ = nullptr;
  uint8_t* block_ = nullptr;
  KIVOJ_StreamWindow window_{};
  KIVOJ_DecoderInfo* state_ = nullptr;
};

// Two states of `parent` writing one w x h canvas, set up as the two tasks
// of a two-thread decode (dualdecode_jpeg) over one free claim entry per
// iMCU row. opened() is false when either state could not be opened.
class TwoThreadTasks {
 public:
  TwoThreadTasks(DecInfo* parent, uint8_t* out, uint32_t w, uint32_t h, int32_t resize,
                 CheckHook check = nullptr)
      : first_(parent, out, w, h, check), second_(parent, out, w, h, check) {
    if (first_.state() == nullptr || second_.state() == nullptr) return;
    claims_.assign(first_.state()->total_imcu_rows, 0);
    const OpenedState* states[2] = {&first_, &second_};
    for (int i = 0; i < 2; ++i) {
      task[i].state = states[i]->state();
      task[i].parent = parent;
      task[i].row_claims = claims_.data();
      task[i].row_claim_count = static_cast<uint32_t>(claims_.size());
      task[i].resize = resize;
    }
  }

  bool opened() const { return !claims_.empty(); }
  const OpenedState& first() const { return first_; }
  const std::vector<int32_t>& claims() const { return claims_; }

  // The second task on a thread of its own, the first on this one.
  void run_together() {
    std::thread second([this] { dualdecode_jpeg(&task[1]); });
    dualdecode_jpeg(&task[0]);
    second.join();
  }

  KIVOJ_DualDecodeTask task[2]{};

 private:
  OpenedState first_;
  OpenedState second_;
  std::vector<int32_t> claims_;
};

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_OPENED_STATE_H_
