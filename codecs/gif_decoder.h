// GIF decoder internals: the decoder context, its read window and LZW
// tables, and the stages that the still, animated and hook entry points of
// zorvi/zorvikivoi_gif.h share (header and block scan, LZW decoding, line
// writers, canvas composition).
#ifndef ZORVI_CODECS_GIF_DECODER_H_
#define ZORVI_CODECS_GIF_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "frame/dec_info.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivoi_gif.h"

// Output colour formats the GIF writers know.
constexpr int32_t kGifOutRgb565 = 0;
constexpr int32_t kGifOutRgb888 = 1;
constexpr int32_t kGifOutRgba8888 = 7;
constexpr int32_t kGifOutBgra8888 = 8;
constexpr int32_t kGifOutIndex8 = 13;  // palette indices, for hook-prepared contexts

constexpr int32_t kGifWindowSize = 4096;    // read window bytes
constexpr int32_t kGifMaxCodes = 4096;      // LZW table entries
constexpr int32_t kGifMaxCodeBits = 12;
constexpr int32_t kGifMaxMinCodeSize = 11;  // larger minimum code sizes are refused
constexpr int32_t kGifLineSlack = 4096;     // line buffer room past the screen width
constexpr int32_t kGifTableEntries = 256;   // colour table slots (1024 bytes)
constexpr int32_t kGifMaxFrameSide = 30000;  // descriptors beyond this are passed over

// Canvas values of the animated path. Packed RGBA and BGRA entries always
// have an even first byte, so neither value is a colour.
constexpr uint32_t kGifUnpainted = 0xFFFFFFFFu;  // nothing painted yet: written out as 0
constexpr uint32_t kGifCleared = 0x00FFFFFFu;    // cleared by disposal 2 without transparency

constexpr int32_t kGifDisposeBackground = 2;
constexpr int32_t kGifDisposePrevious = 3;

struct GIFReadWindow {
  int32_t available;  // unread bytes at cursor
  uint8_t* cursor;    // next unread byte
  uint8_t* buffer;    // kGifWindowSize bytes, owned
  IoSource* source;   // borrowed
};

struct GIFDecoderInfo {
  int32_t screen_width;
  int32_t screen_height;
  int32_t background_index;
  uint32_t* global_table;  // kGifTableEntries packed entries, owned
  int32_t global_count;    // 0 without a global table
  int32_t frame_left;
  int32_t frame_top;
  int32_t frame_width;
  int32_t frame_height;
  int32_t interlace_pass;  // 0 rows in order (or all passes done), 1..4 current pass
  int32_t interlace_flag;
  uint32_t* local_table;  // kGifTableEntries packed entries, owned
  int32_t local_count;
  int32_t min_code_size;
  int32_t disposal;
  int32_t transparency;
  int32_t transparent_index;  // -1 for none
  int32_t frame_delay;        // milliseconds
  uint32_t* active_table;     // local_table or global_table
  int32_t active_count;
  GIFTranslationTable* tables;  // owned, with its arrays
  int32_t output_format;
  uint8_t* line;           // screen width + kGifLineSlack bytes, owned
  GIFReadWindow* window;   // owned
  int32_t fitted_width;
  int32_t fitted_height;
  int32_t one_to_one;
  int32_t row_stride;  // bytes, or 2-byte pixels for RGB565
  int32_t pixel_size;  // bytes
  int32_t current_row;  // screen row of the next frame line
  uint8_t* output_start;  // output position of screen pixel (0, 0); borrowed
  // Animated path.
  uint32_t* canvas;        // fitted_width x fitted_height, owned
  uint32_t* composed_row;  // row the animated writers copy out: a canvas row or row_buffer
  uint32_t* row_buffer;    // row_capacity pixels, owned
  int32_t animation;
  int32_t rows_written;
  int32_t last_output_row;
  void* color_table;  // the record's second animated colour table; borrowed, not read
  // Sizes of the owned buffers, so that size changes can reallocate them.
  int32_t line_capacity;    // bytes of line
  int32_t row_capacity;     // pixels of row_buffer
  int32_t canvas_width;     // geometry the canvas was made for
  int32_t canvas_height;
  uint8_t* row_done;        // canvas_height flags: output row composed by this frame; owned
  // Per-frame writer state, made when a frame's data starts.
  int32_t* column_map;      // frame pixel (or screen column) per output column; owned
  int32_t column_capacity;  // entries of column_map
  int32_t column_first;     // first output column the frame covers
  int32_t column_count;     // output columns the frame covers
  int32_t block_left;       // bytes left in the current data sub-block
  uint32_t write_table[kGifTableEntries];  // active entries as written, transparency applied
};

// Geometry of a still decode into a w x h buffer, from the screen size and
// the record's option bits (rotation 0 only).
struct GifGeometry {
  int32_t fitted_width;
  int32_t fitted_height;
  int32_t buffer_width;
  int32_t buffer_height;
  int32_t one_to_one;
};
GifGeometry gif_fit(int32_t screen_width, int32_t screen_height, int64_t width, int64_t height,
                    uint32_t options);

// Context set-up and release.
GIFDecoderInfo* KIVOI_InitializeGIF(DecInfo* dec, int32_t width, int32_t height, int32_t animation,
                                    void* out);
int32_t KIVOI_CreateGIFDecoderInfo(GIFDecoderInfo* context);
void KIVOI_DelGIFDecoderInfo(GIFDecoderInfo* context);

// Stream: header, block scan and the read window.
int32_t KIVOI_ParseGIFHeader(void* ignored, GIFDecoderInfo* context);
int32_t KIVOI_SeekImageData(void* ignored, GIFDecoderInfo* context);
int32_t KIVOI_CheckBuffer(int32_t n, IoSource* input, uint8_t* buffer, int32_t* available,
                          uint8_t** cursor);

// LZW data of the current frame; every complete line goes to the line
// writer (or to the composition in animation mode).
int32_t KIVOI_DecodeGIFImage(IoSource* input, GIFDecoderInfo* context, uint8_t* out_start);

// Still writers.
int32_t KIVOI_WriteGIFOneToOneRow(GIFDecoderInfo* context, uint8_t* out_start);
int32_t KIVOI_DownsizeGIFRow(GIFDecoderInfo* context, uint8_t* out_start);

namespace zv::gif {

// Packs `count` RGB triples into `table` for the output format.
void pack_color_table(const uint8_t* rgb, int32_t count, int32_t format, uint32_t* table);
// RGB565 value of a 10-bit-lane entry.
inline uint16_t lanes_to_rgb565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 12) & 0xF800) | ((c >> 7) & 0x7E0) | ((c >> 3) & 0x1F));
}

// A zeroed context with its window, colour tables and LZW tables on
// `source`, or null.
GIFDecoderInfo* new_context(IoSource* source, int32_t format);
// Reads the header and the global colour table at the window cursor.
bool parse_header_at_cursor(GIFDecoderInfo* context);

// Bytes per pixel of an output format the still writers accept, 0 otherwise.
int32_t pixel_size_of(int32_t format);

// Sets the output size of a prepared context: fitted size, row stride, line
// buffer; 1 or 0.
int32_t set_output_size(GIFDecoderInfo* context, int32_t width, int32_t height);
// Makes the canvas and its row flags for the fitted size (filled with
// `fill`) and a row buffer that covers both the screen and the fitted width.
bool make_canvas(GIFDecoderInfo* context, uint32_t fill);
bool ensure_row_buffer(GIFDecoderInfo* context);
void drop_canvas(GIFDecoderInfo* context);

// Output rows [q0, q1) that screen row r maps to: q takes screen row
// (q*H + H/2) / FH.
void row_range(int32_t r, int32_t H, int32_t FH, int32_t* q0, int32_t* q1);
// Advances the current row by the interlace rules; false for a corrupt pass.
bool advance_row(GIFDecoderInfo* context);
// Frame writer state: the write table (transparency applied) and the column
// map of the fitted output.
bool prepare_frame_writers(GIFDecoderInfo* context);
// Skips the data sub-blocks left after a frame, up to the zero terminator.
bool skip_frame_data(GIFDecoderInfo* context);

// The context kept in the record's iterator state, or null.
GIFDecoderInfo* kept_context(DecInfo* dec);
// Keeps the context in the record (releasing an earlier one); false when the
// slot holds another decoder's block.
bool keep_context(DecInfo* dec, GIFDecoderInfo* context);
void release_kept_context(DecInfo* dec);

// Checked products for buffer sizes; false on overflow or a negative factor.
bool checked_size(int64_t a, int64_t b, int64_t c, size_t* out);

}  // namespace zv::gif

#endif  // ZORVI_CODECS_GIF_DECODER_H_
