// Decoder handle table: one process-wide table of 256 slots; handles 1..255
// name open inputs (a path or memory) whose decode-info record is bound to an
// output format and probed once. No lock: callers serialise their calls.
#ifndef ZORVI_FRAME_HANDLE_TABLE_H_
#define ZORVI_FRAME_HANDLE_TABLE_H_

#include <cstdint>
#include <cstdio>

#include "frame/dec_info.h"
#include "zorvi/zorvikivo_probe.h"

constexpr int32_t kDecHandleSlots = 256;  // entry 0 is never used
constexpr int32_t kDecHandleFirst = 1;
constexpr int32_t kDecHandleLast = 255;
constexpr int32_t kDecHandleNone = 0;

// Operations of __ivo_dec_handle_contorl.
constexpr int32_t kDecHandleCreate = 0;
constexpr int32_t kDecHandleGet = 1;
constexpr int32_t kDecHandleDestroy = 2;

// The handle's decode-info record and the options copied into it on binding.
struct DecHandleInner {
  uint32_t options;
  DecInfo* dec;  // owned; bare: zero-filled, with a zero-filled source
};

struct DecHandleSlot {
  uint32_t kind;          // ZORVIKIVO_IO_PATH, _MEMORY or _STREAM
  FILE* file;             // path kind: opened "rb" by the table; owned
  void* source;           // path kind: owned copy of the path; memory: borrowed
                          // buffer; stream: the callbacks' handle
  int32_t size;           // input bytes: given, or measured for a path
  int32_t output_format;  // ColorFormatCode bound to the handle
  int32_t width;          // probe results, kept after the first binding
  int32_t height;
  int32_t type;           // ImageTypeCode; 0 = not probed yet
  DecHandleInner* inner;  // owned
  ZORVIKIVO_StreamFn read_callback;
  ZORVIKIVO_StreamFn skip_callback;
  ZORVIKIVO_StreamFn rewind_callback;
};

int32_t ivo_dec_handle_open(void* source, int32_t size, uint32_t kind);
DecHandleInner* ivo_create_dec_info();
int32_t ivo_dec_handle_create();
// The slot of a handle in 1..255 (null for a free entry), else null.
DecHandleSlot* ivo_dec_handle_get_struct(int32_t handle);
// 1 done, 0 refused.
int32_t __ivo_dec_handle_contorl(int32_t handle, int32_t* out_handle, DecHandleSlot** out_slot,
                                 int32_t operation);
// Releases the slot's block only (its contents are not touched): 1 or 0.
int32_t ivo_dec_handle_destory(int32_t handle);
void ivo_destroy_dec_info(DecHandleInner* inner);
DecInfo* ivo_set_decinfo_from_handle(DecHandleSlot* slot, int32_t output_format);
DecInfo* ivo_get_decinfo_from_handle(DecHandleSlot* slot);
// Copies the slot into the record and its source without probing.
void __ivo_codec_ctrl_set_dec_info(DecHandleSlot* slot, int32_t output_format, uint32_t options);
int32_t ivo_dec_handle_close(int32_t handle);

#endif  // ZORVI_FRAME_HANDLE_TABLE_H_
