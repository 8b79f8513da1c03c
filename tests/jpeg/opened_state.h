// A decoder state opened as the decode driver opens one for a whole-image
// decode (clone record of a parent, stream window, KIVOJ_Initialize), ready
// for its rows to be pulled by hand.
#ifndef ZORVI_TESTS_JPEG_OPENED_STATE_H_
#define ZORVI_TESTS_JPEG_OPENED_STATE_H_

#include <cstdint>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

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
    dec_->region_flag = 0;  // a whole-image decode, not a window
    if (check != nullptr) dec_->check_fn = check;
    block_ = KIVOJ_AllocateStreamBuffer(dec_->source);
    if (ZORVIKIVO_Seek_IO(dec_->source, dec_->stream_offset, kIoSeekSet) < 0) return;
    KIVOJ_SetupStreamWindow(&window_, dec_->source, block_);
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

}  // namespace zv::test

#endif  // ZORVI_TESTS_JPEG_OPENED_STATE_H_
