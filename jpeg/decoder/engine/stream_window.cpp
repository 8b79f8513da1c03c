// Stream window refills and the engine's 16-byte aligned blocks.
#include "jpeg/decoder/engine/stream_window.h"

#include <cstdint>
#include <cstring>

#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/engine_results.h"

using namespace zv::jpeg;

namespace {

constexpr uintptr_t kAlignMask = 15;
// Slack asked for beyond the block: room for the back-pointer and the
// alignment (the block lies sizeof(void*) to sizeof(void*) + 15 bytes in).
constexpr size_t kAlignSlack = 47;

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

void KIVOJ_SetupStreamWindow(KIVOJ_StreamWindow* window, IoSource* source, uint8_t* buffer) {
  window->source = source;
  window->consumed = 0;
  window->length = source->size;
  window->read_index = 0;
  window->available = 0;
  window->buffer = buffer;
  window->block = buffer;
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

void* KIVO_FakeMalloc(KIVOJ_DecoderInfo* /*state*/, size_t size) {
  if (size > SIZE_MAX - kAlignSlack) return nullptr;
  const size_t total = (size + kAlignSlack) & ~static_cast<size_t>(kAlignMask);
  void* raw = ZORVIKIVO_OsMalloc(total);
  if (raw == nullptr) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t block = (base + sizeof(void*) + kAlignMask) & ~kAlignMask;
  reinterpret_cast<void**>(block)[-1] = raw;
  return reinterpret_cast<void*>(block);
}

void KIVO_FakeFree(void* block) {
  if (block == nullptr) return;
  ZORVIKIVO_OsFree(static_cast<void**>(block)[-1]);
}

int32_t GCD(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = b == -1 ? 0 : a % b;  // INT32_MIN % -1 would trap
    a = b;
    b = r;
  }
  return a;
}

int32_t LCM(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  // The product is taken in 32 bits, wrapping as the caller's arithmetic does.
  const int32_t product =
      static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  const int32_t divisor = GCD(a, b);
  return divisor == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(product))
                       : product / divisor;
}

int32_t round_up_pow2(int32_t value, int32_t n) {
  const uint32_t sum = static_cast<uint32_t>(value) + static_cast<uint32_t>(n) - 1u;
  return static_cast<int32_t>(sum & ~(static_cast<uint32_t>(n) - 1u));
}
