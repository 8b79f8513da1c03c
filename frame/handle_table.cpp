/*
 * Maps small integer handles to slots that keep an input and its decode record together. Opening
 * takes a free slot, stores the input in it and attaches an empty record; the set call then copies
 * the slot's input into the record, and the set or get call probes the image and caches its type
 * and size in the slot. Closing undoes this in reverse ownership order. The table is used without
 * a lock, so callers have to serialise the calls that change it.
 */
#include "frame/handle_table.h"

#include <cstring>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "zorvi/kivoj_engine.h"

namespace {

// Indexed by the handle itself. Null marks a free entry, which is how static storage starts them.
DecHandleSlot* g_dec_handles[kDecHandleSlots];

bool handle_in_range(int32_t handle) {
  return handle >= kDecHandleFirst && handle <= kDecHandleLast;
}

void* zeroed_block(size_t size) {
  void* block = ZORVIKIVO_OsMalloc(size);
  if (block != nullptr) ZORVIKIVO_OsMemset(block, 0, size);
  return block;
}

// First free entry from 1 on, given a new zeroed slot; 0 when none is free.
int32_t take_free_slot() {
  // The lowest free entry wins, so numbers are reused: with 1, 2 and 3 open, closing 2 makes the
  // next open return 2. A failed allocation gives the same result as a full table.
  for (int32_t h = kDecHandleFirst; h <= kDecHandleLast; ++h) {
    if (g_dec_handles[h] != nullptr) continue;
    auto* slot = static_cast<DecHandleSlot*>(zeroed_block(sizeof(DecHandleSlot)));
    if (slot == nullptr) return kDecHandleNone;
    g_dec_handles[h] = slot;
    return h;
  }
  return kDecHandleNone;
}

char* copy_text(const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(ZORVIKIVO_OsMalloc(length + 1));
  if (copy != nullptr) ZORVIKIVO_OsMemcpy(copy, text, length + 1);
  return copy;
}

// Length of an open file, or -1 when it cannot be told or exceeds 32 bits.
int32_t measure_file(FILE* file) {
  if (ZORVIKIVO_OsFseek(file, 0, SEEK_END) != 0) return -1;
  const long length = ZORVIKIVO_OsFtell(file);
  // Going back to the start matters as much as the length, since the same stream is decoded
  // afterwards. An empty file gives 0, which the opener accepts.
  if (ZORVIKIVO_OsFseek(file, 0, SEEK_SET) != 0 || length < 0 || length > INT32_MAX) return -1;
  return static_cast<int32_t>(length);
}

// Fills the record and its source from the slot. The source borrows the
// slot's stream and gets its own copy of the path.
bool bind_source(const DecHandleSlot* slot, DecInfo* dec, int32_t output_format,
                 uint32_t options) {
  IoSource* io = dec->source;
  if (io == nullptr) return false;
  dec->output_format = output_format;
  dec->options = options;
  io->kind = slot->kind;
  io->source = slot->source;
  io->file = slot->file;
  io->size = slot->size;
  io->position = 0;
  // The new copy is made before the old one is freed, so a failed allocation leaves the earlier
  // path_copy in place, and repeated binding does not pile up copies.
  if (slot->kind == ZORVIKIVO_IO_PATH) {
    char* copy = copy_text(static_cast<const char*>(slot->source));
    if (copy == nullptr) return false;
    ZORVIKIVO_OsFree(io->path_copy);
    io->path_copy = copy;
  }
  return true;
}

// A source that can be read: a record never bound has none.
bool source_ready(const IoSource* io) {
  if (io == nullptr) return false;
  switch (io->kind) {
    case ZORVIKIVO_IO_PATH:
    case ZORVIKIVO_IO_FILE: return io->file != nullptr;
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_OWNED_MEMORY: return io->source != nullptr;
    case ZORVIKIVO_IO_STREAM: return io->read_callback != nullptr;
    default: return false;
  }
}

// Probes the record's input and keeps the result in the slot.
bool probe_into_slot(DecHandleSlot* slot, DecInfo* dec) {
  // True means that the probe ran, not that it knew the image. If the type is still unknown, the
  // next call that needs it probes again.
  if (!source_ready(dec->source)) return false;
  ImageInfo info;
  slot->type = ZORVIKIVO_Parser(dec, &info);
  slot->width = static_cast<int32_t>(info.width);
  slot->height = static_cast<int32_t>(info.height);
  return true;
}

DecInfo* dec_of(const DecHandleSlot* slot) {
  return slot != nullptr && slot->inner != nullptr ? slot->inner->dec : nullptr;
}

}  // namespace

DecHandleInner* ivo_create_dec_info() {
  auto* inner = static_cast<DecHandleInner*>(zeroed_block(sizeof(DecHandleInner)));
  auto* dec = static_cast<DecInfo*>(zeroed_block(sizeof(DecInfo)));
  auto* io = static_cast<IoSource*>(zeroed_block(sizeof(IoSource)));
  // The three allocations are checked together, so a partial failure gives back whatever was
  // obtained. On success the source is still blank until bind_source fills it.
  if (inner == nullptr || dec == nullptr || io == nullptr) {
    ZORVIKIVO_OsFree(inner);
    ZORVIKIVO_OsFree(dec);
    ZORVIKIVO_OsFree(io);
    return nullptr;
  }
  dec->source = io;
  inner->dec = dec;
  return inner;
}

void ivo_destroy_dec_info(DecHandleInner* inner) {
  if (inner == nullptr) return;
  if (DecInfo* dec = inner->dec) {
    // The slot owns the stream and closes it; the source only borrowed it.
    if (dec->source != nullptr) dec->source->file = nullptr;
    // Must come before the destroy call, which frees the record that the release function is
    // given.
    zv::frame::release_kept_decoder(dec);
    ZORVIKIVO_DestroyDecInfo(dec);
    inner->dec = nullptr;
  }
  ZORVIKIVO_OsFree(inner);
}

// The new slot has no inner record yet, so the set and get calls return null for it until one is
// attached.
int32_t ivo_dec_handle_create() { return take_free_slot(); }

DecHandleSlot* ivo_dec_handle_get_struct(int32_t handle) {
  return handle_in_range(handle) ? g_dec_handles[handle] : nullptr;
}

int32_t __ivo_dec_handle_contorl(int32_t handle, int32_t* out_handle, DecHandleSlot** out_slot,
                                 int32_t operation) {
  switch (operation) {
    case kDecHandleCreate: {
      if (out_handle == nullptr) return 0;
      const int32_t h = take_free_slot();
      if (h == kDecHandleNone) return 0;
      *out_handle = h;
      return 1;
    }
    // A return of 1 only says that the handle is in range; the slot handed back is null when the
    // entry is free.
    case kDecHandleGet:
      if (!handle_in_range(handle) || out_slot == nullptr) return 0;
      *out_slot = g_dec_handles[handle];
      return 1;
    case kDecHandleDestroy:
      if (!handle_in_range(handle) || g_dec_handles[handle] == nullptr) return 0;
      // Frees the slot block alone. A slot with an open file, a path copy or an inner record needs
      // ivo_dec_handle_close, which releases those first.
      ZORVIKIVO_OsFree(g_dec_handles[handle]);
      g_dec_handles[handle] = nullptr;
      return 1;
    default:
      return 0;
  }
}

int32_t ivo_dec_handle_destory(int32_t handle) {
  return __ivo_dec_handle_contorl(handle, nullptr, nullptr, kDecHandleDestroy);
}

// Also clears up half-opened slots for ivo_dec_handle_open, so each member may still be null. Only
// path input has a stream and text belonging to the slot; for other kinds the caller's source
// pointer is just dropped. The path text is freed after the inner record, whose source borrows it.
int32_t ivo_dec_handle_close(int32_t handle) {
  DecHandleSlot* slot = ivo_dec_handle_get_struct(handle);
  if (slot == nullptr) return 0;
  if (slot->kind == ZORVIKIVO_IO_PATH) {
    if (slot->file != nullptr) ZORVIKIVO_OsFclose(slot->file);
    slot->file = nullptr;
  }
  ivo_destroy_dec_info(slot->inner);
  slot->inner = nullptr;
  if (slot->kind == ZORVIKIVO_IO_PATH) ZORVIKIVO_OsFree(slot->source);
  slot->source = nullptr;
  ZORVIKIVO_OsFree(slot);
  g_dec_handles[handle] = nullptr;
  return 1;
}

int32_t ivo_dec_handle_open(void* source, int32_t size, uint32_t kind) {
  if (source == nullptr || kind > ZORVIKIVO_IO_MEMORY) return kDecHandleNone;
  // Size 0 is refused for memory, but for a path it asks for the file to be measured.
  if (kind == ZORVIKIVO_IO_MEMORY && size == 0) return kDecHandleNone;
  const int32_t handle = take_free_slot();
  if (handle == kDecHandleNone) return kDecHandleNone;
  DecHandleSlot* slot = g_dec_handles[handle];
  slot->kind = kind;
  if (kind == ZORVIKIVO_IO_PATH) {
    const char* path = static_cast<const char*>(source);
    slot->file = ZORVIKIVO_OsFopen(path, "rb");
    if (slot->file != nullptr && size == 0) size = measure_file(slot->file);
    // The caller's text may go away: the slot keeps its own copy.
    if (slot->file != nullptr && size >= 0) slot->source = copy_text(path);
    // One test covers a file that did not open, a length that could not be told and a failed copy:
    // in each case source keeps the null of the zeroed slot.
    if (slot->source == nullptr) {
      ivo_dec_handle_close(handle);
      return kDecHandleNone;
    }
  } else {
    slot->source = source;
  }
  slot->size = size;
  slot->inner = ivo_create_dec_info();
  if (slot->inner == nullptr) {
    ivo_dec_handle_close(handle);
    return kDecHandleNone;
  }
  return handle;
}

DecInfo* ivo_set_decinfo_from_handle(DecHandleSlot* slot, int32_t output_format) {
  DecInfo* dec = dec_of(slot);
  if (dec == nullptr) return nullptr;
  if (!bind_source(slot, dec, 0, slot->inner->options)) return nullptr;
  dec->output_format = output_format;
  // A known type means an earlier probe succeeded, so the input is not parsed again.
  if (slot->type != ZORVIKIVO_IMAGE_UNKNOWN) return dec;
  // bind_source does not copy the callbacks, so they are set here. The stream is returned
  // unprobed; ivo_get_decinfo_from_handle probes it later.
  if (slot->kind == ZORVIKIVO_IO_STREAM) {
    IoSource* io = dec->source;
    io->kind = ZORVIKIVO_IO_STREAM;
    io->size = slot->size;
    io->source = slot->source;
    io->read_callback = slot->read_callback;
    io->skip_callback = slot->skip_callback;
    io->rewind_callback = slot->rewind_callback;
    return dec;
  }
  return probe_into_slot(slot, dec) ? dec : nullptr;
}

// Does not bind the source, so a record that was never bound has nothing to read and gives null
// while the type is unknown. Owned memory is returned without a probe.
DecInfo* ivo_get_decinfo_from_handle(DecHandleSlot* slot) {
  DecInfo* dec = dec_of(slot);
  if (dec == nullptr) return nullptr;
  dec->output_format = slot->output_format;
  if (slot->type == ZORVIKIVO_IMAGE_UNKNOWN && dec->source != nullptr &&
      dec->source->kind != ZORVIKIVO_IO_OWNED_MEMORY && !probe_into_slot(slot, dec)) {
    return nullptr;
  }
  return dec;
}

// A failed bind is not reported to the caller.
void __ivo_codec_ctrl_set_dec_info(DecHandleSlot* slot, int32_t output_format, uint32_t options) {
  DecInfo* dec = dec_of(slot);
  if (dec != nullptr) bind_source(slot, dec, output_format, options);
}

extern "C" {

ZV_API int32_t ZORVIKIVO_OpenDecHandle(void* source, int32_t size, uint32_t kind) {
  return ivo_dec_handle_open(source, size, kind);
}

ZV_API DecInfo* ZORVIKIVO_SetDecInfoFromHandle(int32_t handle, int32_t output_format) {
  DecHandleSlot* slot = ivo_dec_handle_get_struct(handle);
  if (slot == nullptr) return nullptr;
  // Kept in the slot because the get call later copies it into the record again.
  slot->output_format = output_format;
  return ivo_set_decinfo_from_handle(slot, output_format);
}

ZV_API DecInfo* ZORVIKIVO_GetDecInfoFromHandle(int32_t handle) {
  return ivo_get_decinfo_from_handle(ivo_dec_handle_get_struct(handle));
}

ZV_API int32_t ZORVIKIVO_CloseDecHandle(int32_t handle) {
  DecHandleSlot* slot = ivo_dec_handle_get_struct(handle);
  if (slot == nullptr) return 0;
  DecInfo* dec = dec_of(slot);
  if (dec != nullptr && dec->source != nullptr &&
      dec->source->kind == ZORVIKIVO_IO_OWNED_MEMORY) {
    // Nulled after the free because ZORVIKIVO_DestroyDecInfo, reached through the close below,
    // also frees owned memory and would otherwise free the same block twice.
    ZORVIKIVO_OsFree(dec->source->source);
    dec->source->source = nullptr;
  }
  return ivo_dec_handle_close(handle);
}

}  // extern "C"
