// Incremental encoding (one iMCU row of planar 4:2:0 per call) and
// entropy-only coding of caller-made blocks, row by row or column by
// column.
//
// Column coding keeps one memory stream per MCU row with its own bit
// buffer, DC predictors and restart counters; each column codes one MCU
// into every row's stream. The finish joins the streams in row order with
// the restart marker that ends each row, so the joined scan is what a
// row-by-row encode with the same restart interval writes.
#include <cstdint>
#include <cstring>

#include "frame/os_wrappers.h"
#include "jpeg/encoder/encoder_state.h"
#include "platform/android_log.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zorvikivo_encode_mcu.h"

namespace zv::jpegenc {

// One MCU row's stream and the coding state it resumes from.
struct EncRowStream {
  EncSink sink;
  uint32_t bit_buffer;
  int32_t bit_count;
  int32_t last_dc[3];
  uint32_t next_restart;
  int32_t mcus_since_restart;
};

struct EncColumnEncoder {
  EncRowStream* rows;
  uint32_t count;
  EncSink* main_sink;
  uint32_t column;    // MCU columns coded
  uint32_t position;  // pixels coded per row
};

namespace {

constexpr int kSetSize = kMaxBlocksInMcu;

void free_rows(EncColumnEncoder* c) {
  for (uint32_t r = 0; r < c->count; ++r) ZORVIKIVO_OsFree(c->rows[r].sink.buffer);
  ZORVIKIVO_OsFree(c->rows);
  c->rows = nullptr;
  c->count = 0;
}

void load_row(JEInfo* state, EncRowStream* row) {
  EncEntropyState* e = state->entropy;
  state->sink = &row->sink;
  e->bit_buffer = row->bit_buffer;
  e->bit_count = row->bit_count;
  for (int c = 0; c < 3; ++c) e->last_dc[c] = row->last_dc[c];
  state->next_restart = row->next_restart;
  state->mcus_since_restart = row->mcus_since_restart;
}

void save_row(const JEInfo* state, EncRowStream* row) {
  const EncEntropyState* e = state->entropy;
  row->bit_buffer = e->bit_buffer;
  row->bit_count = e->bit_count;
  for (int c = 0; c < 3; ++c) row->last_dc[c] = e->last_dc[c];
  row->next_restart = state->next_restart;
  row->mcus_since_restart = state->mcus_since_restart;
}

// Markers a row's restart interval puts inside and after one MCU row.
uint32_t markers_per_row(const JEInfo* state) {
  const uint32_t interval = state->restart_interval;
  return interval == 0 ? 1 : (state->mcus_per_row + interval - 1) / interval;
}

// Points the planes into one iMCU row of planar 4:2:0 and encodes it.
int32_t process_block(JEInfo* state, uint8_t* yuv, int32_t* rows_done) {
  if (state == nullptr) return 0;
  if (yuv != nullptr) {
    const size_t luma = static_cast<size_t>(state->image_width) * 16;
    const size_t chroma = static_cast<size_t>((state->image_width + 1) / 2) * 8;
    state->planes[0] = yuv;
    state->planes[1] = yuv + luma;
    state->planes[2] = yuv + luma + chroma;
  }
  __ivo_jpeg_enc_process_image_data(state);
  state->rows_done = static_cast<uint16_t>(state->rows_done + 8 * state->max_v);
  if (rows_done != nullptr) *rows_done = state->rows_done;
  return 1;
}

int32_t code_row(JEInfo* state, int16_t* const* sets, int32_t* rows_done) {
  if (state == nullptr || state->coef == nullptr || sets == nullptr) return 0;
  EncCoefController* coef = state->coef;
  size_t next = 0;
  for (uint32_t y = coef->mcu_row_offset; y < coef->mcu_rows_per_imcu; ++y) {
    for (uint32_t x = coef->mcu_col; x < state->mcus_per_row; ++x) {
      if (__ivo_jpeg_enc_encode_1mcu_blk(state, sets + kSetSize * next++) != 1) {
        coef->mcu_col = x;
        coef->mcu_row_offset = y;
        return 0;
      }
    }
    coef->mcu_col = 0;
  }
  ++coef->imcu_row;
  __ivo_jpeg_enc_setup_imcu(state);
  state->rows_done = static_cast<uint16_t>(state->rows_done + 8 * state->max_v);
  if (rows_done != nullptr) *rows_done = state->rows_done;
  return 1;
}

}  // namespace

void release_column_encoder(JEInfo* state) {
  EncColumnEncoder* c = state->column_encoder;
  if (c == nullptr) return;
  if (c->main_sink != nullptr) state->sink = c->main_sink;
  free_rows(c);
  ZORVIKIVO_OsFree(c);
  state->column_encoder = nullptr;
}

}  // namespace zv::jpegenc

using namespace zv::jpegenc;

extern "C" {

JEInfo* ivo_jpeg_enc_mcu_init(JpegEncParam* param, EncOutputDesc* output, HuffSpecArea* area,
                              EncSourceSpec* source) {
  JEInfo* state = __ivo_jpeg_enc_initiaize(param, output, area, source);
  if (state == nullptr) return nullptr;
  __ivo_jpeg_enc_make_header(state);
  return state;
}

int32_t ivo_jpeg_enc_muc_process(JEInfo* state, uint8_t* yuv, int32_t* rows_done) {
  return process_block(state, yuv, rows_done);
}

int32_t ivo_jpeg_enc_col_muc_process(JEInfo* state, uint8_t* yuv, int32_t* rows_done) {
  return process_block(state, yuv, rows_done);
}

void ivo_jpeg_enc_mcu_finish(JEInfo* state, uint8_t** buffer, int32_t* size) {
  if (state == nullptr) return;
  __ivo_jpeg_enc_make_end_mark(state);
  if (buffer != nullptr) *buffer = state->sink->buffer;
  if (size != nullptr) *size = static_cast<int32_t>(state->sink->total);
  __ivo_jpeg_enc_release_mem(state);
  ZORVIKIVO_OsFree(state);
}

int32_t ivo_jpeg_enc_mcu__get_encdata(JEInfo* state, uint8_t** buffer, int32_t* used) {
  if (state == nullptr || state->sink == nullptr) return 0;
  const auto n = static_cast<int32_t>(state->sink->position);
  if (buffer != nullptr) *buffer = state->sink->buffer;
  if (used != nullptr) *used = n;
  return n;
}

int32_t __ivo_jpeg_enc_entroy_encoder(JEInfo* state, int16_t* const* sets, int32_t* rows_done) {
  return code_row(state, sets, rows_done);
}

int32_t __PendrelJpegEncEntroyEncoder(JEInfo* state, int16_t* const* sets, int32_t* rows_done) {
  return code_row(state, sets, rows_done);
}

int32_t __ivo_jpeg_enc_col_encoder_init(JEInfo* state) {
  if (state == nullptr || state->sink == nullptr || state->entropy == nullptr) return 0;
  release_column_encoder(state);
  auto* c = static_cast<EncColumnEncoder*>(ZORVIKIVO_OsMalloc(sizeof(EncColumnEncoder)));
  if (c == nullptr) return 0;
  std::memset(c, 0, sizeof(*c));
  c->main_sink = state->sink;
  state->column_encoder = c;
  const uint32_t rows = state->total_imcu_rows;
  // Room per row from the source's size estimate, else 4096 bytes; the
  // streams grow like any memory sink.
  uint64_t capacity = 0;
  if (state->has_source_spec != 0 && state->source != nullptr && state->source->size_value > 0 &&
      state->mcu_rows_in_scan != 0) {
    const uint64_t estimate = 10 * static_cast<uint64_t>(state->source->size_value) / 8;
    capacity = (estimate + state->mcu_rows_in_scan - 1) / state->mcu_rows_in_scan;
  }
  if (capacity < uint64_t{state->blocks_in_mcu} * 128) capacity = 4096;
  if (capacity > kMemoryGrowth) capacity = kMemoryGrowth;
  c->rows = static_cast<EncRowStream*>(ZORVIKIVO_OsMalloc(sizeof(EncRowStream) * (rows == 0 ? 1 : rows)));
  if (c->rows == nullptr) return 0;
  std::memset(c->rows, 0, sizeof(EncRowStream) * rows);
  const uint32_t per_row = markers_per_row(state);
  for (uint32_t r = 0; r < rows; ++r) {
    EncRowStream& row = c->rows[r];
    row.sink.kind = ZV_ENC_OUTPUT_MEMORY;
    row.sink.owner = state;
    row.sink.buffer = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(capacity)));
    if (row.sink.buffer == nullptr) return 0;
    row.sink.capacity = static_cast<size_t>(capacity);
    c->count = r + 1;
    // Each row starts like a restart segment: marker numbering continues
    // from the rows above.
    row.next_restart = state->restart_interval != 0 ? r * per_row : 0;
    row.mcus_since_restart = -1;
  }
  return 1;
}

int32_t __ivo_jpeg_enc_col_entroy_encoder(JEInfo* state, int16_t* const* sets, int32_t* position) {
  if (state == nullptr || state->column_encoder == nullptr || sets == nullptr) return 0;
  EncColumnEncoder* c = state->column_encoder;
  if (c->count != state->total_imcu_rows || c->column >= state->mcus_per_row) return 0;
  for (uint32_t r = 0; r < c->count; ++r) {
    load_row(state, &c->rows[r]);
    const int32_t ok = __ivo_jpeg_enc_encode_1mcu_blk(state, sets + kSetSize * r);
    save_row(state, &c->rows[r]);
    state->sink = c->main_sink;
    if (ok != 1) return 0;
    ++state->coef->imcu_row;
  }
  ++c->column;
  state->coef->imcu_row = 0;
  __ivo_jpeg_enc_setup_imcu(state);
  c->position += 8u * state->max_h;
  if (position != nullptr) *position = static_cast<int32_t>(c->position);
  return 1;
}

int32_t __ivo_jpeg_enc_col_encoder_finish(JEInfo* state) {
  if (state == nullptr || state->column_encoder == nullptr) return 1;
  EncColumnEncoder* c = state->column_encoder;
  if (c->rows == nullptr || c->count == 0) {
    release_column_encoder(state);
    return 1;
  }
  for (uint32_t r = 0; r < c->count; ++r) {
    load_row(state, &c->rows[r]);
    __ivo_jpeg_enc_finish_compression(state);
    save_row(state, &c->rows[r]);
  }
  state->sink = c->main_sink;
  EncEntropyState* e = state->entropy;
  e->bit_buffer = 0;
  e->bit_count = 0;
  // Rows end on the marker a row-by-row encode writes before the next row.
  const uint32_t per_row = markers_per_row(state);
  for (uint32_t r = 0; r < c->count; ++r) {
    EncSink& row = c->rows[r].sink;
    if (row.failed) set_error(state, ZV_ENC_ERR_NO_MEMORY);
    sink_put(state->sink, row.buffer, row.position);
    if (r + 1 < c->count) {
      const uint32_t number = state->restart_interval != 0 ? (r + 1) * per_row - 1 : r;
      const uint8_t marker[2] = {0xFF, static_cast<uint8_t>(0xD0 + (number & 7))};
      sink_put(state->sink, marker, 2);
    }
  }
  state->next_restart = c->rows[c->count - 1].next_restart;
  state->mcus_since_restart = c->rows[c->count - 1].mcus_since_restart;
  release_column_encoder(state);
  return 1;
}

}  // extern "C"
