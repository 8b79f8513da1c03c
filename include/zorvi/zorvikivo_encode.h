/* JPEG encoder: the encode parameter record, the encoder state and its
 * set-up, the JPEG stream writer, the input fetchers and the coefficient
 * pass, with their block kernels.
 *
 * An encode fills a JpegEncParam, builds a JEInfo with
 * __ivo_jpeg_enc_initiaize, writes the header (__ivo_jpeg_enc_make_header),
 * feeds one iMCU row per __ivo_jpeg_enc_process_image_data call, writes the
 * trailer (__ivo_jpeg_enc_make_end_mark), then releases the state with
 * __ivo_jpeg_enc_release_mem and frees it with ZORVIKIVO_OsFree.
 *
 * Colour format codes (JpegEncParam.color_format): 0 RGB565, 1 RGB888,
 * 2 planar YUV 4:2:0, 3 planar YUV 4:2:2, 4 gray, 7 RGBA8888, 8 BGRA8888,
 * 14 planar YUV 4:4:0, 15 planar YUV 4:4:4, 17 YUYV, 18 NV21, 19 NV12.
 * Other codes are refused by the set-up. */
#ifndef ZORVI_ZORVIKIVO_ENCODE_H_
#define ZORVI_ZORVIKIVO_ENCODE_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct ExifInfo;

/* Error-out codes of an encode (JpegEncParam.error_out). */
#define ZV_ENC_ERR_NEGATIVE_SIZE 1 /* negative output size given */
#define ZV_ENC_ERR_NO_MEMORY 4     /* state, pool block or output growth failed */
#define ZV_ENC_ERR_LAYOUT 7        /* components, sampling, MCU size or colour format */
#define ZV_ENC_ERR_OPEN_FILE 13    /* output file cannot be opened or written, or the
                                      stream callback failed */
#define ZV_ENC_ERR_IMAGE_SIZE 14   /* width or height outside 1..49999 */
#define ZV_ENC_ERR_ARGUMENT 15     /* a pointer the encode needs is missing, or a bad output kind */

/* Output kinds (EncOutputDesc.kind, EncSink kind). */
#define ZV_ENC_OUTPUT_FILE 0
#define ZV_ENC_OUTPUT_MEMORY 1
#define ZV_ENC_OUTPUT_STREAM 4

typedef struct HuffSpecArea HuffSpecArea;

/* The encode parameter record, filled by the caller. The encoder reads it and
 * writes only error_out (and, in strip records, the strip output fields). */
typedef struct JpegEncParam {
  uint32_t width;                /* 1..49999 */
  int32_t height;                /* rows to encode (the strip's rows in strip mode) */
  uint8_t* packed_input;         /* the whole input in one block; null: planes */
  int32_t strip_mode;            /* the record describes one horizontal strip */
  int32_t strip_has_predecessor; /* no header; restart numbering continues */
  int32_t strip_has_successor;   /* no end-of-image marker */
  int32_t full_height;           /* strip mode: height of the whole image */
  int32_t strip_first_row;       /* strip mode: first row of the strip */
  uint32_t color_format;         /* colour format code */
  uint32_t second_format;        /* not read by the encoder */
  struct ExifInfo* exif_info;    /* written as an Exif APP1 segment; null for none */
  uint8_t* plane0;               /* Y plane when packed_input is null */
  uint8_t* plane1;               /* U plane, or the interleaved chroma of NV21/NV12 */
  uint8_t* plane2;               /* V plane */
  int32_t progressive;
  int32_t optimize_huffman;
  int32_t error_out;             /* reason of a failure (ZV_ENC_ERR_*) */
  uint32_t plane0_stride;        /* row distance; 0: the format's default */
  uint32_t plane1_stride;
  uint32_t plane2_stride;
  const uint8_t* raw_app1_data;  /* payload of an APP1 segment after SOI; null for none */
  uint32_t raw_app1_length;
  uint8_t* strip_output_buffer;  /* strip records: output block (may be replaced) */
  HuffSpecArea* shared_huffman_area; /* strip records: area shared by the strips */
  int32_t strip_output_size;     /* strip records: in capacity, out JPEG bytes */
  int32_t strip_quality;
  uint32_t strip_result;
  int32_t strip_done;
} JpegEncParam;

/* One Huffman table: code counts per length (bits[0] is 0) and the symbols
 * in code order; only the first sum(bits) symbols are meaningful. */
typedef struct HuffTableSpec {
  uint8_t bits[17];
  uint8_t values[256];
} HuffTableSpec;

/* Quality and optional image-specific Huffman tables of one encode. */
struct HuffSpecArea {
  int32_t quality;
  HuffTableSpec dc0; /* luminance DC */
  HuffTableSpec dc1; /* chrominance DC */
  HuffTableSpec ac0; /* luminance AC */
  HuffTableSpec ac1; /* chrominance AC */
  int32_t valid;     /* the four tables replace the standard ones */
};

/* Where an encode writes: a FILE (kind 0), a growing ZORVIKIVO_OsMalloc
 * block (kind 1) or a stream callback (kind 4, installed in the sink). */
typedef struct EncOutputDesc {
  int32_t kind;
  FILE* file;
  uint8_t* buffer;
  uint32_t capacity;
} EncOutputDesc;

/* Source description of the MCU-row interface: component count, base
 * quantisation tables (natural order) and per-component slot and sampling. */
typedef struct EncSourceSpec {
  uint8_t num_components;
  uint8_t reserved0[3];
  int32_t num_tables;
  uint8_t base_tables[4][64];
  int32_t reserved1[2];
  int32_t restart_flag;
  int32_t size_value;
  uint8_t component[3][3]; /* quantisation slot, h, v */
} EncSourceSpec;

/* The encoder state of one encode (opaque). */
typedef struct JEInfo JEInfo;
typedef struct EncSink EncSink;

/* A derived Huffman table: code and length of each symbol (length 0: none). */
typedef struct EncDerivedTbl {
  uint32_t code[256];
  uint8_t length[256];
} EncDerivedTbl;

/* The block coder's working bit state: pending bits (right-aligned, at most
 * 15 between blocks), the DC prediction of each scan component, the state. */
typedef struct EncBitState {
  uint32_t bit_buffer;
  int32_t bit_count;
  int32_t last_dc[3];
  JEInfo* state;
} EncBitState;

/* Argument record of __ivo_jpeg_enc_do_forward_dct. */
typedef struct EncFdctRecord {
  uint32_t first_row;
  uint32_t start_col;
  uint32_t block_count;
  int16_t* workspace; /* 64 values, 16-byte aligned */
} EncFdctRecord;

/* Receives the encoder's bytes each time its staging buffer is handed on. A
 * negative result stops the encode, which then fails with code 13. */
typedef int32_t (*EncWriteCallback)(void* context, const uint8_t* bytes, uint32_t count);

/* The public encode functions report a missing argument (15) in
 * debug_KivoCodecError (zorvi/zorvikivo.h). */

/* ---- Encoder state and set-up ---- */
ZV_API JEInfo* __ivo_jpeg_enc_initiaize(JpegEncParam* param, EncOutputDesc* output,
                                        HuffSpecArea* area, EncSourceSpec* source);
ZV_API int32_t __ivo_jpeg_enc_initail_setup(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_set_quality(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_set_quant_table(JEInfo* state, const uint8_t* base_table,
                                              int32_t slot);
ZV_API int32_t __ivo_jpeg_enc_prepare_huffman_code(JEInfo* state);
ZV_API void __ivo_jpeg_enc_set_huffman_spec_tbl(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_create_huffman_tbl(JEInfo* state, const uint8_t* bits,
                                                 const uint8_t* values, HuffTableSpec** slot);
ZV_API int32_t __ivo_jpeg_enc_prepare_derived_tbl(JEInfo* state, int32_t is_dc, int32_t slot,
                                                  EncDerivedTbl** table);
ZV_API int32_t __ivo_jpeg_enc_prepare_derived_tblDC(JEInfo* state, int32_t slot,
                                                    EncDerivedTbl** table);
ZV_API int32_t __ivo_jpeg_enc_setup_scan(JEInfo* state);
ZV_API uint8_t** __ivo_jpeg_enc_alloc_sample_arry(JEInfo* state, uint32_t samples_per_row,
                                                  uint32_t rows, uint32_t* out_field);
ZV_API int16_t** __ivo_jpeg_enc_alloc_block_arry(JEInfo* state, uint32_t blocks_per_row,
                                                 uint32_t block_rows, uint32_t* out_field);
ZV_API void __ivo_jpeg_enc_release_mem(JEInfo* state);
ZV_API void* __ivo_enc_fake_malloc(JEInfo* state, size_t size);
ZV_API void __ivo_enc_fake_free(JEInfo* state, void* block);
ZV_API void ivo_SetError(void* context, int32_t code); /* does nothing */
ZV_API uint32_t en_round_up_pow2(uint32_t x, uint32_t a);
ZV_API uint32_t zjpeg_round_up(uint32_t x, uint32_t m);
ZV_API void __ivo_jpeg_enc_set_component_info(JEInfo* state, int32_t index, int32_t id,
                                              int32_t h, int32_t v, int32_t quant_slot,
                                              int32_t dc_slot, int32_t ac_slot);
ZV_API int32_t flss(uint16_t value);
/* Divisor entries of `divisor` at dtbl[0], [64], [128], [192]: reciprocal,
 * correction, scale, shift. Returns whether the shift exceeds 16. */
ZV_API int32_t compute_reciprocal(uint16_t divisor, uint16_t* dtbl);

/* ---- JPEG stream writer ---- */
ZV_API int32_t __ivo_jpeg_enc_make_header(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_sof_marker(JEInfo* state, uint32_t marker);
ZV_API void __ivo_jpeg_enc_write_dht_marker(JEInfo* state, int32_t slot, int32_t is_ac);
ZV_API void __ivo_jpeg_enc_write_sos_marker(JEInfo* state);
ZV_API int32_t __ivo_jpeg_write_restart_marker(JEInfo* state, EncBitState* bits);
ZV_API int32_t __ivo_jpeg_enc_make_end_mark(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_make_without_end_mark(JEInfo* state);
ZV_API void __ivo_jpeg_enc_flush_buffer(JEInfo* state, EncSink* sink);
/* A new block of size + extra bytes holding the old one's size bytes; the old
 * block is freed. Null for a null block or a failed allocation, and then the
 * old block is left as it was. */
ZV_API uint8_t* ivo_jpeg_enc_realloc(uint8_t* block, uint32_t size, uint32_t extra);
ZV_API void __ivo_jpeg_enc_write_app0_marker(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_dqt_marker(JEInfo* state, int32_t slot);
ZV_API void __ivo_jpeg_enc_write_com_marker(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_app14_marker(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_app14_marker_II(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_appn_marker(JEInfo* state);
ZV_API void __ivo_jpeg_enc_write_2bytes(EncSink* sink, uint16_t value);
ZV_API void __ivo_jpeg_enc_write_4bytes(EncSink* sink, uint16_t first, uint16_t second);
ZV_API int32_t __ivo_jpeg_enc_write_bits(EncBitState* bits, uint32_t code, int32_t length);
ZV_API int32_t __ivo_jpeg_enc_finish_compression(JEInfo* state);

/* ---- Input fetchers: one iMCU row of the state's colour format ---- */
ZV_API int32_t __ivo_jpeg_enc_get_raw_rgb565_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_rgb888_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_rgba8888_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_bgra8888_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_yuyv_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_yuv420_nv21_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_lumacore422_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_get_raw_lumacore422_data_for_yuv422(JEInfo* state);
/* Rows of 4-byte pixels (R, G, B, X or B, G, R, X) to Y, Cb and Cr rows
 * output_planes[c][output_row + k], k < num_rows; exactly width samples. */
ZV_API void rgbx_ycc_convert_neon(uint32_t width, const uint8_t* const* input_rows,
                                  uint8_t** const* output_planes, uint32_t output_row,
                                  int32_t num_rows);
ZV_API void bgrx_ycc_convert_neon(uint32_t width, const uint8_t* const* input_rows,
                                  uint8_t** const* output_planes, uint32_t output_row,
                                  int32_t num_rows);
/* 2x2 box filter with the alternating 1, 2 bias: input rows 2k and 2k + 1 to
 * output row k, 8 x out_width_in_blocks samples per row. */
ZV_API void h2v2_downsample(void* unused0, void* unused1, int32_t out_rows,
                            uint32_t out_width_in_blocks, uint8_t* const* input_rows,
                            uint8_t** output_rows);
/* Unpacks one row of packed sums (Y bits 20-29, U 10-19, V 0-9) into
 * out[0] (Y) and, on even rows, out[1] and out[2] (U, V). */
ZV_API void __ivo_jpeg_enc_write_yuv_to_yuv420(const uint32_t* sums, uint32_t count,
                                               uint8_t* const* out, uint32_t row);
/* YUYV (stride in pixels) shrunk to planar 4:2:0 at dst: Y, then U after
 * dw x dh bytes, V after a further ceil(dh/2) x ceil(dw/2). */
ZV_API void __ivo_jpeg_enc_down_scale_yuv422(const uint8_t* src, uint32_t src_width,
                                             uint32_t src_height, uint32_t src_stride,
                                             uint8_t* dst, uint32_t dst_width,
                                             uint32_t dst_height);

/* ---- Coefficient pass ---- */
ZV_API int32_t __ivo_jpeg_enc_process_image_data(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_compress_data(JEInfo* state, uint8_t** const* input);
ZV_API int32_t __ivo_jpeg_enc_setup_imcu(JEInfo* state);
ZV_API int32_t __ivo_jpeg_enc_encode_1mcu_blk(JEInfo* state, int16_t* const* blocks);
ZV_API int32_t encode_one_block(EncBitState* bits, const int16_t* block, int32_t last_dc,
                                const EncDerivedTbl* dc, const EncDerivedTbl* ac);
ZV_API void __ivo_jpeg_enc_do_forward_dct(JEInfo* state, const uint16_t* divisors,
                                          uint8_t* const* sample_rows, int16_t* out_blocks,
                                          EncFdctRecord* record);
/* workspace[8r + c] = sample_rows[r][start_col + c] - 128. */
ZV_API void convsamp_neon(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace);
ZV_API void convsamp(uint8_t* const* sample_rows, uint32_t start_col, int16_t* workspace);
/* Accurate forward DCT in place; outputs 0 and 4 of the second pass are
 * shifted without rounding. */
ZV_API void fdct_islow_neon(int16_t* workspace);
/* The same transform with every output rounded. */
ZV_API void zjpeg_fdct_islow(int16_t* workspace);
/* Fast integer (AA&N) forward DCT in place, 8-bit constants. */
ZV_API void zjpeg_fdct_ifast(int16_t* workspace);
/* block[i] = round-half-up(workspace[i] / d) with the sign of workspace[i],
 * from the divisor table (four rows of 64: reciprocal, correction, scale,
 * shift). */
ZV_API void quantize_neon(int16_t* block, const uint16_t* divisors, const int16_t* workspace);
ZV_API void quantize(int16_t* block, const uint16_t* divisors, const int16_t* workspace);
/* Huffman-codes one block at `out`; returns the position after the last
 * byte written and updates the bit buffer and count of `bits`. */
ZV_API uint8_t* huff_encode_one_block_neon(EncBitState* bits, uint8_t* out, const int16_t* block,
                                           int32_t last_dc, const EncDerivedTbl* dc,
                                           const EncDerivedTbl* ac);

/* ---- Encode entry points ----
 * All return 1 on success and 0 on failure, with the reason in the record's
 * error_out (ZV_ENC_ERR_*); the ZORVIKIVO_ functions also set
 * debug_KivoCodecError to 15 when an argument is missing.
 *
 * Memory outputs: *buffer must be a ZORVIKIVO_OsMalloc block, which the
 * encoder may free and replace by a larger one. On success *buffer and
 * *size describe the JPEG (the size is its length, not the capacity); on
 * failure *buffer is the live block and *size is left as it was given. A
 * failed file encode leaves no file behind. */

/* Quality below 2 becomes 1, above 100 becomes 100. */
ZV_API int32_t ZORVIKIVO_EncodeJpegToFile(JpegEncParam* param, const char* path, int32_t quality);
ZV_API int32_t ZORVIKIVO_EncodeJpegToBuffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                            int32_t quality);

/* Strip-parallel forms: baseline images of 512 rows or more are encoded as
 * horizontal strips on several threads and joined into one JPEG; smaller
 * and progressive images take the single-thread encodes. The quality goes
 * to the set-up unclamped. */
ZV_API int32_t ZORVIKIVO_PEncodeJpegToFile(JpegEncParam* param, const char* path, int32_t quality);
ZV_API int32_t ZORVIKIVO_PEncodeJpegToBuffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                             int32_t quality);
/* Task body of one strip record: encodes it into its strip output buffer and
 * sets strip_result, and strip_done on success. Returns 0. */
ZV_API uint32_t _ivo_tencode_jpeg_to_file(void* strip_record);

/* Memory encode. A size below 2048 is raised to 2048 and the block resized. */
ZV_API int32_t ivo_enc_jpeg_to_buffer(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                      int32_t quality);
/* Memory encode of a whole image or of a strip record (strip_mode set). */
ZV_API int32_t ivo_enc_jpeg_to_buffer_ex(JpegEncParam* param, uint8_t** buffer, int32_t* size,
                                         HuffSpecArea* area);
ZV_API int32_t ivo_enc_jpeg_to_file(JpegEncParam* param, const char* path, int32_t quality);
ZV_API int32_t ivo_enc_jpeg_to_file_ex(JpegEncParam* param, const char* path, HuffSpecArea* area);
/* Baseline encode whose bytes go to callback(context, bytes, count). */
ZV_API int32_t ivo_enc_jpeg_to_stream(JpegEncParam* param, EncWriteCallback callback,
                                      int32_t quality, void* context);
ZV_API int32_t ivo_enc_jpeg_to_stream_ex(JpegEncParam* param, EncWriteCallback callback,
                                         HuffSpecArea* area, void* context);
/* Baseline encode into the descriptor's buffer and capacity; on success the
 * descriptor's buffer and capacity fields hold the final block and the JPEG
 * length. */
ZV_API int32_t ivo_enc_jpeg_to_buffer_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                                  int32_t quality);
ZV_API int32_t ivo_enc_jpeg_to_buffer_ex_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                                     HuffSpecArea* area);
/* Baseline encode into the descriptor's open FILE, which is closed
 * afterwards, on success and on failure. */
ZV_API int32_t ivo_enc_jpeg_to_file_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                                int32_t quality);
ZV_API int32_t ivo_enc_jpeg_to_file_ex_full_buffer(JpegEncParam* param, EncOutputDesc* output,
                                                   HuffSpecArea* area);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_ENCODE_H_ */
