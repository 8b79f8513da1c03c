/*
 * Opens, seeks, reads and closes an input through one record whose kind selects the backing: a
 * file, a memory block or the caller's callbacks. Opening allocates a zeroed record and fills it
 * by kind; if filling fails, the record is freed and null returned. Seeks and reads then switch on
 * the stored kind and update position. For memory, position decides which bytes come next, while
 * files and callbacks keep their own place and position only follows it. Closing releases a file
 * only when it was opened here from a path.
 */
#include "frame/io_source.h"

#include <cstring>

#include "frame/errors.h"
#include "frame/os_wrappers.h"

namespace {

// Positions are 32-bit; sums wrap like the 32-bit words they are, without
// signed overflow.
int32_t add_wrap(int32_t a, int64_t b) {
  // A negative b turns into its 32-bit complement: 10 plus -3 is 10 + 4294967293, which wraps to
  // 7.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Serves both the normal close and an open that stopped halfway. It relies on new_source having
// zeroed the record, so steps not reached are null and are passed over.
void release_path_source(IoSource* io) {
  ZORVIKIVO_OsFree(io->path_copy);
  io->path_copy = nullptr;
  if (io->file != nullptr) ZORVIKIVO_CloseFile(io->file);
  io->file = nullptr;
  ZORVIKIVO_OsFree(io);
}

bool open_path(IoSource* io, const char* path, int32_t size) {
  FILE* f = path != nullptr ? ZORVIKIVO_OpenFile(path) : kZvFileInvalid;
  if (f == kZvFileInvalid) {
    zv_set_error(kZvErrorCannotOpen);
    return false;
  }
  // Stored only after the test against kZvFileInvalid, because release_path_source closes whatever
  // non-null file it finds.
  io->file = f;
  // Size 0 asks for the file to be measured; any other value is taken as given, without comparing
  // it with the file. An empty file opens with size 0.
  if (size == 0) {
    // Size and position both come from the seek-and-tell reports.
    int32_t end = ZORVIKIVO_SeekFile(f, 0, kIoSeekEnd);
    // ZORVIKIVO_SeekFile also gives -1 for a position above INT32_MAX, so a file too long for the
    // 32-bit size is refused here.
    if (end < 0) return false;
    io->size = end;
    io->position = end;
    int32_t start = ZORVIKIVO_SeekFile(f, 0, kIoSeekSet);
    if (start < 0) return false;
    io->position = start;
  } else {
    io->size = size;
  }
  size_t len = strlen(path);
  io->path_copy = static_cast<char*>(ZORVIKIVO_OsMalloc(len + 1));
  if (io->path_copy == nullptr) return false;
  ZORVIKIVO_OsMemcpy(io->path_copy, path, len + 1);
  io->position = 0;
  // This is the caller's own pointer, only borrowed; path_copy is the one freed on close.
  io->source = const_cast<char*>(path);
  return true;
}

bool open_caller_stream(IoSource* io, FILE* f, int32_t size) {
  if (f == nullptr) {
    zv_set_error(kZvErrorCannotOpen);
    return false;
  }
  io->file = f;
  // Seeking by 0 from the current place moves nothing and reports where the caller's stream stood.
  io->start_offset = ZORVIKIVO_SeekFile(f, 0, kIoSeekCur);
  io->size = size;
  if (size == 0 && ZORVIKIVO_SeekFile(f, 0, kIoSeekSet) < 0) return false;
  io->position = 0;
  return true;
}

// Targets past the end stop at size, and targets before the start are refused with position
// unchanged. With size 100 and position 90, a relative seek of 20 gives 100, and one of -95
// returns kIoFailed and stays at 90. The sums are 64-bit, so they cannot overflow before the
// clamp.
int32_t seek_memory(IoSource* io, int32_t offset, int32_t whence) {
  const int64_t size = io->size;
  int64_t target;
  switch (whence) {
    case kIoSeekSet:
      if (offset < 0) return kIoFailed;
      target = offset;
      break;
    case kIoSeekCur:
      target = static_cast<int64_t>(io->position) + offset;
      if (target < size && target < 0) return kIoFailed;  // the size clamp comes first
      break;
    case kIoSeekEnd:
      if (offset > 0) return kIoFailed;
      target = size + offset;
      if (target < 0) return kIoFailed;
      break;
    default:
      return io->position;
  }
  io->position = static_cast<int32_t>(target >= size ? size : target);
  return io->position;
}

int32_t seek_stream(IoSource* io, int32_t offset, int32_t whence) {
  switch (whence) {
    case kIoSeekSet:
      if (io->rewind_callback == nullptr) return 0;
      if (offset < 0) return kIoFailed;
      if (offset != 0 && io->skip_callback == nullptr) return kIoFailed;
      // Callbacks offer no absolute seek, so one is made of a rewind and a skip from the start;
      // position becomes what the skip callback returns.
      io->rewind_callback(io->source, nullptr, 0);
      io->position = 0;
      if (offset != 0) io->position = io->skip_callback(io->source, nullptr, offset);
      return io->position;
    case kIoSeekCur:
      if (io->skip_callback == nullptr) return kIoFailed;
      (void)io->skip_callback(io->source, nullptr, offset);
      io->position = add_wrap(io->position, offset);
      return io->position;
    case kIoSeekEnd: {
      if (offset > 0 || io->skip_callback == nullptr) return kIoFailed;
      int32_t target = add_wrap(io->size, offset);
      // The skip callback takes a relative distance, so the target is turned into one. With size
      // 1000, position 200 and offset -8, the target is 992 and the skip is 792.
      io->skip_callback(io->source, nullptr, add_wrap(target, -static_cast<int64_t>(io->position)));
      io->position = target;
      return io->position;
    }
    default:
      return io->position;
  }
}

// Bytes a memory read of count delivers from the current position.
int32_t memory_available(const IoSource* io, int32_t count) {
  if (count <= 0) return 0;
  // The sum is 64-bit because position plus a large count could overflow. At position 90 of 100, a
  // count of 20 fails this test and the last line returns 10; at position 100 the result is 0.
  if (static_cast<int64_t>(io->position) + count < io->size) return count;
  if (io->position >= io->size) return 0;
  return io->size - io->position;
}

// A zeroed record of the kind; null with error 4 when out of memory.
IoSource* new_source(uint32_t kind) {
  auto* io = static_cast<IoSource*>(ZORVIKIVO_OsMalloc(sizeof(IoSource)));
  if (io == nullptr) {
    zv_set_error(kZvErrorOutOfMemory);
    return nullptr;
  }
  // The zeroes matter later: release_path_source and seek_stream both test fields for null.
  ZORVIKIVO_OsMemset(io, 0, sizeof(IoSource));
  io->kind = kind;
  io->chunk_size = kIoChunkSize;
  return io;
}

}  // namespace

extern "C" {

ZV_API IoSource* ZORVIKIVO_Open_IO(uint32_t kind, void* source, int32_t size) {
  IoSource* io = new_source(kind);
  if (io == nullptr) return nullptr;
  switch (kind) {
    case ZORVIKIVO_IO_PATH:
      // A failed path open may already hold a file and a path copy, so it is released in full
      // instead of reaching the plain free at the end.
      if (!open_path(io, static_cast<const char*>(source), size)) {
        release_path_source(io);
        return nullptr;
      }
      return io;
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_OWNED_MEMORY:
      if (size == 0) {
        zv_set_error(kZvErrorEmptyMemory);
        break;
      }
      if (source == nullptr) {
        zv_set_error(kZvErrorNullArgument);  // nothing to read: not a memory shortage
        break;
      }
      io->source = source;
      io->size = size;
      return io;
    case ZORVIKIVO_IO_FILE:
      if (!open_caller_stream(io, static_cast<FILE*>(source), size)) break;
      return io;
    default:
      zv_set_error(kZvErrorUnsupportedKind);
      break;
  }
  ZORVIKIVO_OsFree(io);
  return nullptr;
}

ZV_API IoSource* ZORVIKIVO_Open_Stream(void* handle, ZORVIKIVO_StreamFn read,
                                       ZORVIKIVO_StreamFn skip, ZORVIKIVO_StreamFn rewind,
                                       int32_t size) {
  IoSource* io = new_source(ZORVIKIVO_IO_STREAM);
  if (io == nullptr) return nullptr;
  io->source = handle;
  io->size = size;
  io->read_callback = read;
  io->skip_callback = skip;
  io->rewind_callback = rewind;
  return io;
}

ZV_API int32_t ZORVIKIVO_Seek_IO(IoSource* io, int32_t offset, int32_t whence) {
  switch (io->kind) {
    case ZORVIKIVO_IO_PATH:
    case ZORVIKIVO_IO_FILE:
      io->position = ZORVIKIVO_SeekFile(io->file, offset, whence);
      return io->position;
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_OWNED_MEMORY:
      return seek_memory(io, offset, whence);
    case ZORVIKIVO_IO_STREAM:
      return seek_stream(io, offset, whence);
    default:
      return kIoFailed;
  }
}

ZV_API int32_t ZORVIKIVO_Read_IO(IoSource* io, void* destination, int32_t count) {
  int32_t n;
  switch (io->kind) {
    case ZORVIKIVO_IO_PATH:
    case ZORVIKIVO_IO_FILE:
      n = ZORVIKIVO_ReadFile(io->file, destination, count);
      break;
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_OWNED_MEMORY:
      n = memory_available(io, count);
      if (n > 0) {
        ZORVIKIVO_OsMemcpy(destination, static_cast<const uint8_t*>(io->source) + io->position,
                           static_cast<size_t>(n));
      }
      break;
    case ZORVIKIVO_IO_STREAM:
      if (io->read_callback == nullptr) return 0;
      n = io->read_callback(io->source, destination, count);
      break;
    default:
      return kIoFailed;
  }
  // Position moves by the bytes delivered, not the bytes asked for.
  io->position = add_wrap(io->position, n);
  return n;
}

// For memory kinds nothing is copied: *data is redirected into the source block, so it must not be
// freed and lasts only as long as that block. When no bytes are left, *data keeps its old value.
// For the other kinds *data must already point to room for count bytes.
ZV_API int32_t ZORVIKIVO_Read_IO2(IoSource* io, uint8_t** data, int32_t count) {
  if (!io_is_memory_kind(io->kind)) return ZORVIKIVO_Read_IO(io, *data, count);
  int32_t n = memory_available(io, count);
  if (n > 0) {
    *data = static_cast<uint8_t*>(io->source) + io->position;
    // Cannot overflow, as memory_available never returns more than size minus position.
    io->position += n;
  }
  return n;
}

ZV_API int32_t ZORVIKIVO_Close_IO(IoSource* io) {
  if (io == nullptr) return 0;
  switch (io->kind) {
    case ZORVIKIVO_IO_PATH:
      release_path_source(io);
      return 1;
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_FILE:
    case ZORVIKIVO_IO_STREAM:
    case ZORVIKIVO_IO_OWNED_MEMORY:
      // Only the record is freed. The memory, the FILE or the callbacks' handle behind it stays
      // with its owner, including for ZORVIKIVO_IO_OWNED_MEMORY, where that is the decode-info
      // record.
      ZORVIKIVO_OsFree(io);
      return 1;
    default:
      return 0;
  }
}

}  // extern "C"
