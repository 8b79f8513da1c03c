// The progressive entropy coder's record, shared by the coder and the pass
// control of the progressive encoder.
#ifndef ZORVI_JPEG_ENCODER_PROGRESSIVE_CODER_H_
#define ZORVI_JPEG_ENCODER_PROGRESSIVE_CODER_H_

#include <cstdint>

#include "jpeg/encoder/encoder_state.h"
#include "jpeg/encoder/prog_block_kernels.h"
#include "zorvi/zorvikivo_encode_passes.h"

namespace zv::jpegenc {

constexpr uint32_t kCorrectionBits = 1000;  // one bit per byte
constexpr uint32_t kMaxEobRun = 0x7FFF;
// An AC refinement end-of-band run is emitted before its buffered
// correction bits could overflow the buffer with one more block's.
constexpr uint32_t kMaxBufferedBits = kCorrectionBits - 64 + 1;
// Room made before each MCU of a progressive scan: one block of an AC
// refinement scan can emit a pending run with 937 buffered bits and its own
// 63 codes, all stuffed.
constexpr uint32_t kProgRoomPerBlock = 1024;

}  // namespace zv::jpegenc

struct EncProgCoder {
  int32_t (*encode_mcu)(JEInfo*, int16_t* const*);
  zv::jpegenc::ProgAnalyseFn analyse;  // chosen when the coder is made
  void (*finish_pass)(JEInfo*);
  uint8_t gather;            // statistics pass: count symbols, write nothing
  uint64_t acc;              // pending bits (the low 64 - free ones)
  int32_t free;              // empty bits of acc
  JEInfo* state;
  int32_t last_dc[3];        // per scan component, after the point transform
  int32_t ac_slot;           // AC table of the current scan
  uint32_t eobrun;
  uint32_t buffered;         // correction bits waiting for the run (BE)
  uint8_t* correction;       // kCorrectionBits bytes (owned), made on the first AC refinement
  uint32_t restarts_to_go;
  uint32_t next_restart;
  EncDerivedTbl* derived[4];  // pool blocks, by table slot
  uint32_t* counts[4];        // ZV_HUFF_COUNTS each (owned), by table slot
};

#endif  // ZORVI_JPEG_ENCODER_PROGRESSIVE_CODER_H_
