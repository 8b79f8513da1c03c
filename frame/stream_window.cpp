// Stream window set-up and refills.
#include "frame/stream_window.h"

#include <cstdint>
#include <cstring>

#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace {

// The source memory of kinds 1 and 5 is read in place; kind 5 made from a
// callback stream keeps the window's old block, which is not that memory.
bool is_source_memory(const IoSource* source, const uint8_t* block) {
  return io_is_memory_kind(source->kind) && block == static_cast<const uint8_t*>(source->source);
}

// Start of the block a file or stream window refills.
uint8_t* block_start(const KIVOJ_StreamWindow* window) {
  return window->block != nullptr ? window->block : window->buffer;
}

}  // namespace

void zv::frame::setup_stream_window(KIVOJ_StreamWindow* window, IoSource* source, uint8_t* buffer) {
  window->source = source;
  window->consumed = 0;
  window->length = source->size;
  window->read_index = 0;
  window->available = 0;
  window->buffer = buffer;
  window->block = buffer;
}

void zv::frame::fold_read_index(KIVOJ_StreamWindow* window, uint8_t* home) {
  if (window == nullptr || window->buffer == nullptr || window->read_index <= 0) return;
  const bool memory = window->source != nullptr && io_is_memory_kind(window->source->kind);
  if (!memory && home != nullptr && window->available >= 0 &&
      window->available <= kStreamWindowSize) {
    std::memmove(home, window->buffer + window->read_index,
                 static_cast<size_t>(window->available));
    window->buffer = home;
  } else {
    window->buffer += window->read_index;
  }
  window->read_index = 0;
}

uint8_t* KIVOJ_AllocateStreamBuffer(IoSource* source) {
  if (source == nullptr) return nullptr;
  if (io_is_memory_kind(source->kind)) return static_cast<uint8_t*>(source->source);
  return static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kStreamWindowSize));
}

void KIVOJ_ReleaseStreamBuffer(IoSource* source, uint8_t* block) {
  if (block == nullptr || source == nullptr) return;
  if (source->kind == ZORVIKIVO_IO_MEMORY || is_source_memory(source, block)) return;
  ZORVIKIVO_OsFree(block);
}

int KIVOJ_CheckBuffer(KIVOJ_StreamWindow* window, int32_t needed) {
  if (window->available >= needed) return kWindowEnough;
  const bool memory = io_is_memory_kind(window->source->kind);

  if (window->available == 0) {
    if (window->buffer == nullptr) return kWindowDry;
    // Memory kinds repoint `data` at the source; the other kinds fill the
    // whole block, wherever the read pointer had moved inside it.
    uint8_t* data = memory ? window->buffer : block_start(window);
    const int32_t got = ZORVIKIVO_Read_IO2(window->source, &data, kStreamWindowSize);
    if (got < 1) return kWindowDry;
    window->buffer = data;
    window->read_index = 0;
    window->available = got;
    window->consumed += got;
    return kWindowRefilled;
  }

  if (window->available < 0 ||
      static_cast<int64_t>(window->available) + needed > kStreamWindowSize ||
      window->read_index > kStreamWindowSize) {
    return kWindowDry;
  }

  // After the unread bytes are brought to the window start, all the free room
  // is filled: normally that is the read index, but after a short read (or a
  // window moved onto owned memory) reading only the read index could add nothing.
  const int32_t room = kStreamWindowSize - window->available;
  uint8_t* tail = nullptr;
  if (memory) {
    // The unread bytes already lie in memory, followed by the rest of the input.
    window->buffer += window->read_index;
    tail = window->buffer + window->available;
  } else {
    // The unread bytes may sit anywhere in the block: they must lie inside it.
    uint8_t* block = block_start(window);
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(window->buffer);
    if (at < base || at - base > static_cast<uintptr_t>(kStreamWindowSize)) return kWindowDry;
    const uintptr_t unread = at - base + static_cast<uintptr_t>(window->read_index);
    const uintptr_t size = static_cast<uintptr_t>(kStreamWindowSize);
    if (unread + static_cast<uintptr_t>(window->available) > size) return kWindowDry;
    std::memmove(block, block + unread, static_cast<size_t>(window->available));
    window->buffer = block;
    tail = block + window->available;
  }
  window->read_index = 0;
  const int32_t got = ZORVIKIVO_Read_IO2(window->source, &tail, room);
  if (got < 1) return kWindowDry;
  window->available += got;
  window->consumed += got;
  return kWindowRefilled;
}
