// Codec frame: input sources, the decode-info record and the error globals.
#ifndef ZORVI_ZORVIKIVO_H_
#define ZORVI_ZORVIKIVO_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

// Error word of the decode entry points: 0 none, 1 null argument, 2 decode
// failure, 4 out of memory, 5 bad or short data, 11 input kind not accepted,
// 12 empty memory input, 13 path cannot be opened or null caller stream.
ZV_API extern int32_t gZORVIKIVO_Error;
// Error word of the raw-image operations: 7 unrecognised colour format,
// 9 unrecognised blend mode, 12 bad size, 15 missing argument or no memory.
ZV_API extern int32_t debug_KivoCodecError;

// Input source kinds.
enum {
  ZORVIKIVO_IO_PATH = 0,          // a file named by a path, opened read-only
  ZORVIKIVO_IO_MEMORY = 1,        // the caller's memory
  ZORVIKIVO_IO_FILE = 2,          // the caller's open FILE stream (borrowed)
  ZORVIKIVO_IO_NONE = 3,          // refused by open
  ZORVIKIVO_IO_STREAM = 4,        // read, skip and rewind callbacks
  ZORVIKIVO_IO_OWNED_MEMORY = 5,  // memory owned by the decode-info record
};

// Stream callbacks: read(handle, destination, count) returns the bytes
// delivered; skip(handle, NULL, count) returns the new position;
// rewind(handle, NULL, 0) goes back to the start (result ignored).
typedef int32_t (*ZORVIKIVO_StreamFn)(void* handle, void* buffer, int32_t count);

typedef struct IoSource {
  uint32_t kind;                       // ZORVIKIVO_IO_*
  void* source;                        // path text, memory start or callback handle
  FILE* file;                          // kinds 0 (owned) and 2 (borrowed)
  int32_t size;                        // total input length in bytes
  int32_t position;                    // offset of the next byte to read
  int32_t start_offset;                // kind 2: caller stream position at open
  int32_t chunk_size;                  // 16384
  ZORVIKIVO_StreamFn read_callback;    // kind 4
  ZORVIKIVO_StreamFn skip_callback;    // kind 4
  ZORVIKIVO_StreamFn rewind_callback;  // kind 4
  char* path_copy;                     // kind 0: owned copy of the path
} IoSource;

ZV_API IoSource* ZORVIKIVO_Open_IO(uint32_t kind, void* source, int32_t size);
ZV_API IoSource* ZORVIKIVO_Open_Stream(void* handle, ZORVIKIVO_StreamFn read,
                                       ZORVIKIVO_StreamFn skip, ZORVIKIVO_StreamFn rewind,
                                       int32_t size);
// whence: 0 from the start, 1 from the current position, 2 from the end.
ZV_API int32_t ZORVIKIVO_Seek_IO(IoSource* io, int32_t offset, int32_t whence);
ZV_API int32_t ZORVIKIVO_Read_IO(IoSource* io, void* destination, int32_t count);
// Memory kinds repoint *data into the source (read-only bytes); other kinds
// read into the buffer *data designates.
ZV_API int32_t ZORVIKIVO_Read_IO2(IoSource* io, uint8_t** data, int32_t count);
ZV_API int32_t ZORVIKIVO_Close_IO(IoSource* io);

// One decoding job. The record is opaque to callers of the C ABI.
/* Platform wrappers the callers of the decoder-state operations need: the
 * allocator every codec block comes from (zero-filled blocks are the
 * caller's to clear), its release, and a read-only open that refuses
 * directories (all bits set on failure). */
ZV_API void* ZORVIKIVO_OsMalloc(size_t size);
ZV_API void ZORVIKIVO_OsFree(void* block);
ZV_API FILE* ZORVIKIVO_OpenFile(const char* path);

typedef struct DecInfo DecInfo;

// Check function of a decode-info record: returns 1 to go on, 0 to stop.
typedef int32_t (*ZORVIKIVO_CheckCallback)(DecInfo* dec, int32_t rows_done);

ZV_API DecInfo* ZORVIKIVO_CreateDecInfo(uint32_t kind, void* source, int32_t size,
                                        int32_t output_format, uint32_t options);
ZV_API DecInfo* ZORVIKIVO_CreateDecInfoWithStream(void* handle, int32_t size,
                                                  ZORVIKIVO_StreamFn read,
                                                  ZORVIKIVO_StreamFn skip,
                                                  ZORVIKIVO_StreamFn rewind,
                                                  int32_t output_format, uint32_t options);
ZV_API int32_t ZORVIKIVO_DestroyDecInfo(DecInfo* dec);
ZV_API int32_t ZORVIKIVO_SetDecOption(DecInfo* dec, uint32_t options);
ZV_API int32_t ZORVIKIVO_SetDecMode(DecInfo* dec, int32_t mode);
ZV_API int32_t ZORVIKIVO_CheckFn(DecInfo* dec, int32_t rows_done);
ZV_API int32_t ZORVIKIVO_ZoomCheckFn(DecInfo* dec, int32_t rows_done);
// Releases a memory buffer (kind 1) handed over to the record with free().
ZV_API int32_t ZORVIKIVO_DestroyInputBuffer(DecInfo* dec);

ZV_EXTERN_C_END

#endif  // ZORVI_ZORVIKIVO_H_
