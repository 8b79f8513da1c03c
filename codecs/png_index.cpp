// The index of the region path: one pass over the image data that records
// an inflate snapshot before every 254th scanline of each pass, copies of an
// index for another reader, and positioning a reader at an entry.
#include <cstring>

#include "codecs/png_row_reader.h"
#include "frame/os_wrappers.h"

namespace zv::codecs {
namespace {

// Adam7 passes 0 .. 6 take every r-th scanline out of 8 image rows.
constexpr uint32_t kPassRowsPerEight[kAdam7Passes] = {1, 1, 1, 2, 2, 4, 4};

zpng_index* new_index() {
  auto* index = static_cast<zpng_index*>(ZORVIKIVO_OsMalloc(sizeof(zpng_index)));
  if (index != nullptr) std::memset(index, 0, sizeof(*index));
  return index;
}

void free_entry(zpng_index_entry* entry) {
  if (entry == nullptr) return;
  if (entry->stream != nullptr) {
    inflateEnd(entry->stream);
    ZORVIKIVO_OsFree(entry->stream);
    entry->stream = nullptr;
  }
  ZORVIKIVO_OsFree(entry->previous_row);
  entry->previous_row = nullptr;
  ZORVIKIVO_OsFree(entry);
}

// A new entry from a stream to copy, a source position and a previous row.
zpng_index_entry* new_entry(z_stream* stream, uint32_t chunk_offset, uint32_t bytes_left,
                            const uint8_t* previous_row, size_t row_bytes) {
  auto* entry = static_cast<zpng_index_entry*>(ZORVIKIVO_OsMalloc(sizeof(zpng_index_entry)));
  if (entry == nullptr) return nullptr;
  std::memset(entry, 0, sizeof(*entry));
  entry->chunk_offset = chunk_offset;
  entry->bytes_left = bytes_left;
  entry->previous_row = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(row_bytes));
  auto* copy = static_cast<z_stream*>(ZORVIKIVO_OsMalloc(sizeof(z_stream)));
  if (entry->previous_row == nullptr || copy == nullptr) {
    ZORVIKIVO_OsFree(copy);
    free_entry(entry);
    return nullptr;
  }
  std::memcpy(entry->previous_row, previous_row, row_bytes);
  std::memset(copy, 0, sizeof(*copy));
  if (inflateCopy(copy, stream) != Z_OK) {
    ZORVIKIVO_OsFree(copy);
    free_entry(entry);
    return nullptr;
  }
  // The copy must not point into the reader's input buffer.
  copy->next_in = nullptr;
  copy->avail_in = 0;
  copy->next_out = nullptr;
  copy->avail_out = 0;
  entry->stream = copy;
  return entry;
}

bool reserve_pass(zpng_index* index, int pass, uint32_t entries) {
  index->entries[pass] =
      static_cast<zpng_index_entry**>(ZORVIKIVO_OsMalloc(sizeof(zpng_index_entry*) * entries));
  if (index->entries[pass] == nullptr) return false;
  index->capacity[pass] = entries;
  return true;
}

uint32_t entries_of(uint32_t height, uint32_t step) { return (height + step - 1) / step; }

// Hands rr a fresh index of its own.
zpng_index* adopt_new_index(ZPNGRowReader* rr) {
  if (rr->index_owned) free_index(rr->index);
  rr->index = new_index();
  rr->index_owned = rr->index != nullptr;
  return rr->index;
}

}  // namespace

uint32_t index_step(bool interlaced, int pass) {
  if (!interlaced) return kIndexScanlines;
  return 8 / kPassRowsPerEight[pass] * kIndexScanlines;
}

void free_index(zpng_index* index) {
  if (index == nullptr) return;
  for (int p = 0; p < kAdam7Passes; ++p) {
    if (index->entries[p] == nullptr) continue;
    for (uint32_t e = 0; e < index->count[p]; ++e) free_entry(index->entries[p][e]);
    ZORVIKIVO_OsFree(index->entries[p]);
    index->entries[p] = nullptr;
    index->count[p] = 0;
  }
  ZORVIKIVO_OsFree(index);
}

bool build_index(ZPNGRowReader* rr) {
  if (rr->rows_ready || !rows_start(rr)) return false;
  zpng_index* index = adopt_new_index(rr);
  if (index == nullptr) return false;
  index->idat_position = rr->idat_position;
  for (int p = 0; p < rr->passes; ++p) {
    if (rr->pass != p || rr->row_number != 0) return false;
    const uint32_t step = index_step(rr->interlaced, p);
    const uint32_t entries = entries_of(rr->height, step);
    index->step[p] = step;
    if (!reserve_pass(index, p, entries)) return false;
    for (uint32_t e = 0; e < entries; ++e) {
      zpng_index_entry* entry =
          new_entry(rr->stream, rr->idat_position, rr->stream->avail_in + rr->chunk_left,
                    rr->previous_row, rr->rowbytes[p] + 1);
      if (entry == nullptr) return false;
      index->entries[p][e] = entry;
      index->count[p] += 1;
      const uint64_t stop = static_cast<uint64_t>(e + 1) * step;
      const uint32_t end = stop < rr->height ? static_cast<uint32_t>(stop) : rr->height;
      for (uint32_t y = e * step; y < end; ++y) {
        if (!read_row(rr, nullptr)) return false;
      }
    }
  }
  return true;
}

bool copy_index(ZPNGRowReader* rr, const ZPNGRowReader* source) {
  const zpng_index* from = source->index;
  if (from == nullptr || rr->rows_ready || rr->passes != source->passes ||
      rr->width != source->width || rr->height != source->height ||
      rr->pixel_bits != source->pixel_bits || !rows_start(rr)) {
    return false;
  }
  zpng_index* index = adopt_new_index(rr);
  if (index == nullptr) return false;
  index->idat_position = rr->idat_position;
  for (int p = 0; p < rr->passes; ++p) {
    index->step[p] = index_step(rr->interlaced, p);
    if (from->count[p] > entries_of(rr->height, index->step[p]) ||
        !reserve_pass(index, p, entries_of(rr->height, index->step[p]))) {
      return false;
    }
    for (uint32_t e = 0; e < from->count[p]; ++e) {
      const zpng_index_entry* s = from->entries[p][e];
      zpng_index_entry* entry = new_entry(s->stream, s->chunk_offset, s->bytes_left, s->previous_row,
                                          source->rowbytes[p] + 1);
      if (entry == nullptr) return false;
      index->entries[p][e] = entry;
      index->count[p] += 1;
    }
  }
  rr->zlib_start = source->zlib_start;
  return true;
}

bool configure_decoder(ZPNGRowReader* rr, int32_t* row, int pass) {
  const zpng_index* index = rr->index;
  if (index == nullptr || row == nullptr || *row < 0 || pass < 0 || pass >= rr->passes ||
      index->step[pass] == 0) {
    return false;
  }
  const uint32_t e = static_cast<uint32_t>(*row) / index->step[pass];
  if (e >= index->count[pass]) return false;
  const zpng_index_entry* entry = index->entries[pass][e];
  *row = static_cast<int32_t>(e * index->step[pass]);
  set_pass(rr, pass);
  rr->row_number = static_cast<uint32_t>(*row);
  if (rr->stream_live) {
    inflateEnd(rr->stream);
    rr->stream_live = false;
  }
  std::memset(rr->stream, 0, sizeof(*rr->stream));
  if (inflateCopy(rr->stream, entry->stream) != Z_OK) return false;
  rr->stream_live = true;
  rr->stream->next_in = nullptr;
  rr->stream->avail_in = 0;
  // A resumed stream is read only as far as a rectangle needs; the check
  // value at its end is not looked at, so inflate need not compute it.
  inflateValidate(rr->stream, 0);
  // Likewise the CRCs: the chunk entered here cannot match its CRC, and a
  // mismatch in any later chunk is only a warning.
  rr->check_crc = false;
  rr->zlib_start = rr->stream->total_in == 0;
  rr->zlib_ended = false;
  if (!set_read_offset(rr, entry->chunk_offset, entry->bytes_left)) return false;
  std::memcpy(rr->previous_row, entry->previous_row, rr->rowbytes[pass] + 1);
  rr->rows_ready = true;
  return true;
}

}  // namespace zv::codecs
