// The single-thread JPEG decode driver: ZORVIKIVO_DecodeJPEG (declared in
// zorvi/zorvikivo_decode.h) with the small-target shrink, KIVOJ_DecodeImage
// under it, the thinner KIVOJ_DecodeFrame entry, and the sample-size helpers.
#ifndef ZORVI_JPEG_DECODER_MODES_DECODE_DRIVER_H_
#define ZORVI_JPEG_DECODER_MODES_DECODE_DRIVER_H_

#include <cstdint>

#include "frame/stream_window.h"
#include "zorvi/zorvikivo_codes.h"
#include "zorvi/zorvikivo_decode.h"

// Results of ZORVIKIVO_DecodeJPEG and KIVOJ_DecodeFrame.
constexpr int32_t kDecodeOk = ZV_DECODE_OK;
constexpr int32_t kDecodeFailed = ZV_DECODE_FAILED;

// Obtains a decoder state for `window` (the input already at the JPEG
// offset), runs the row loop of the frame's kind into the request's buffer
// and releases the state or keeps it in the record: 200 or 201.
int KIVOJ_DecodeImage(DecInfo* dec, KIVOJ_StreamWindow* window, KIVOJ_OutputRequest* request);

// KIVOJ_DecodeImage with a request of (out, width, height): 1 on 200, else
// 0 (logged). The caller owns the window and has positioned the input.
int32_t KIVOJ_DecodeFrame(DecInfo* dec, KIVOJ_StreamWindow* window, void* out, uint32_t width,
                          uint32_t height);

// 1 when width x height is the image reduced by one power of two (rounded),
// else 0.
int32_t checkOneToOne(int32_t image_width, int32_t image_height, int32_t target_width,
                      int32_t target_height);

namespace zv::jpeg {

// The stream window of one decode and the 16 KiB block behind it (null when
// the window reads a memory input of kind 1 in place).
struct OwnedWindow {
  KIVOJ_StreamWindow* window = nullptr;  // owned
  uint8_t* block = nullptr;              // owned
};

enum class OpenResult { kOk, kNoWindow, kNoBuffer };

// Sets up a window over `source` (the caller positions it): kNoWindow when
// the window record, kNoBuffer when the block (or a memory input's bytes)
// cannot be had; nothing is kept then.
OpenResult open_window(IoSource* source, OwnedWindow* out);
void close_window(OwnedWindow* w);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_DECODE_DRIVER_H_
