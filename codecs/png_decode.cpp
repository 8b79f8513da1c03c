// Whole-image PNG decoding into a caller buffer (1:1, every n-th row and
// column, or nearest rows and columns to a requested size) and the iCCP
// probe. The reader comes from onDecodeZPNGInit; all libpng calls that can
// fail run under png_guarded, with the decode's state in a DecodeJob.
#include <cstdint>
#include <cstring>

#include "codecs/png_reader.h"
#include "frame/image_probe.h"
#include "frame/os_wrappers.h"
#include "transform/transform.h"
#include "zorvi/zorvi_rgba_convert.h"

namespace zv::codecs {
namespace {

constexpr size_t kPixelBytes = 4;

enum class SizeMode { kOneToOne, kSampleSize, kResize };

// Everything a decode keeps across libpng's error exit: plain data only.
struct DecodeJob {
  png_structp reader;  // borrowed
  png_infop info;      // borrowed
  PngHeaderFacts facts;
  int32_t width;       // output size
  int32_t height;
  SizeMode mode;
  int32_t row_step;    // sample-size mode
  int32_t column_step;
  int32_t passes;      // 1, or 7 for Adam7
  bool interlaced;
  uint8_t* target;      // borrowed: out, or the RGBA image of format 0
  size_t target_pitch;  // width x 4
  uint8_t* scratch;     // owned: one decoded row, W x 4 bytes (not at 1:1)
  uint8_t* kept;        // owned: interlaced at another size, height decoded rows
  size_t kept_pitch;    // W x 4
  // Row choice of the current pass.
  int32_t next_row;    // output row the next chosen source row serves
  int64_t chosen_src;  // that source row, -1 when no row is chosen any more
  int64_t consumed;    // source rows the choice has used up
  int32_t rows_final;  // output rows written to the target so far
};

// Picks the source row of output row job->next_row, or ends the choice.
void choose_row(DecodeJob* job) {
  if (job->next_row >= job->height) {
    job->chosen_src = -1;
    return;
  }
  if (job->mode == SizeMode::kOneToOne) {
    job->chosen_src = job->next_row;
    return;
  }
  int64_t drop = 0;
  if (job->mode == SizeMode::kSampleSize) {
    drop = job->row_step - 1;
  } else {
    drop = skip_src_rows_count(job->reader, job->info, static_cast<int32_t>(job->facts.height),
                               job->height);
  }
  if (job->next_row == job->height - 1) drop = 0;  // the last row is taken without dropping
  if (job->consumed + drop + 1 > job->facts.height) {
    job->chosen_src = -1;
    return;
  }
  job->consumed += drop;
  job->chosen_src = job->consumed;
  job->consumed += 1;
}

// Starts the row choice of a pass from the first output row.
void choose_first_row(DecodeJob* job) {
  PngReaderFields* fields = png_reader_fields(job->reader);
  fields->diff_cur_y = static_cast<int32_t>(job->facts.height / 2);
  fields->y_sample = static_cast<int32_t>(job->facts.height);
  fields->org_img_curr_y = job->height;
  job->next_row = 0;
  job->consumed = 0;
  choose_row(job);
}

uint8_t* output_row(const DecodeJob* job, int32_t j) {
  return job->target + static_cast<size_t>(j) * job->target_pitch;
}

// Where libpng writes the chosen source row of output row j.
uint8_t* chosen_row_buffer(const DecodeJob* job, int32_t j) {
  if (job->mode == SizeMode::kOneToOne) return output_row(job, j);
  if (job->interlaced) return job->kept + static_cast<size_t>(j) * job->kept_pitch;
  return job->scratch;
}

// Makes output row j final from its decoded source row.
void finish_row(DecodeJob* job, int32_t j, uint8_t* decoded) {
  switch (job->mode) {
    case SizeMode::kOneToOne:
      substituteTranspColor(job->reader, job->info, decoded);
      break;
    case SizeMode::kSampleSize:
      substituteTranspColorSampleSize(job->reader, job->info, output_row(job, j), decoded,
                                      job->width, job->column_step);
      break;
    case SizeMode::kResize:
      substituteTranspColorResize(job->reader, job->info, output_row(job, j), decoded, job->width);
      break;
  }
  job->rows_final = j + 1;
}

// Adam7 pass (0-based) after which a row of two or more columns holds all
// its pixels: pass 5 ends the even rows, pass 6 the odd ones.
constexpr int32_t kLastPassOfEvenRows = 5;
constexpr int32_t kLastPassOfOddRows = 6;

// The row loop of a decode: every pass, every source row the choice needs.
// Rows not chosen go through the scratch row and are dropped. Single-pass
// images stop after their last chosen row. Interlaced images read all rows
// of every pass; a 1:1 row is finished as soon as its last pass has written
// it (while it is in cache), other rows after the last pass.
void read_image_body(png_structp reader, void* context) {
  auto* job = static_cast<DecodeJob*>(context);
  const bool finish_in_pass =
      job->interlaced && job->mode == SizeMode::kOneToOne && job->facts.width >= 2;
  for (int32_t pass = 0; pass < job->passes; ++pass) {
    choose_first_row(job);
    for (int64_t y = 0; y < job->facts.height; ++y) {
      if (!job->interlaced && job->chosen_src < 0) break;
      const bool chosen = y == job->chosen_src;
      const int32_t j = job->next_row;
      uint8_t* row = chosen ? chosen_row_buffer(job, j) : job->scratch;
      png_read_row(reader, row, nullptr);
      if (chosen) {
        if (!job->interlaced ||
            (finish_in_pass && pass == ((y & 1) != 0 ? kLastPassOfOddRows : kLastPassOfEvenRows))) {
          finish_row(job, j, row);
        }
        job->next_row += 1;
        choose_row(job);
      }
    }
  }
  if (!job->interlaced || finish_in_pass) return;
  // Every pass chose the same rows: the first job->next_row output rows.
  for (int32_t j = 0; j < job->next_row; ++j) finish_row(job, j, chosen_row_buffer(job, j));
}

void start_reading_body(png_structp reader, void* context) {
  auto* job = static_cast<DecodeJob*>(context);
  job->passes = png_set_interlace_handling(reader);
  job->interlaced = job->passes > 1;
}

bool header_within_limits(const PngHeaderFacts& facts) {
  return facts.width <= kProbeMaxSide && facts.height <= kProbeMaxSide &&
         static_cast<int64_t>(facts.width) * facts.height <= kProbeMaxPixels;
}

void release_job(DecodeJob* job) {
  ZORVIKIVO_OsFree(job->scratch);
  job->scratch = nullptr;
  ZORVIKIVO_OsFree(job->kept);
  job->kept = nullptr;
}

// Allocates the job's rows and the RGBA image of format 0; false when a size
// does not fit or memory runs out.
bool allocate_job(DecodeJob* job, int32_t format, void* out, uint8_t** temporary) {
  size_t row_bytes = 0, target_bytes = 0;
  if (!transform::image_bytes(static_cast<int32_t>(job->facts.width), 1, kPixelBytes, &row_bytes) ||
      !transform::image_bytes(job->width, job->height, kPixelBytes, &target_bytes)) {
    return false;
  }
  job->kept_pitch = row_bytes;
  job->target_pitch = static_cast<size_t>(job->width) * kPixelBytes;
  // A 1:1 decode reads every row into its place and needs no scratch row.
  if (job->mode != SizeMode::kOneToOne) {
    job->scratch = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(row_bytes));
    if (job->scratch == nullptr) return false;
  }
  if (job->interlaced && job->mode != SizeMode::kOneToOne) {
    size_t kept_bytes = 0;
    if (!transform::image_bytes(static_cast<int32_t>(job->facts.width), job->height, kPixelBytes,
                                &kept_bytes)) {
      return false;
    }
    job->kept = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(kept_bytes));
    if (job->kept == nullptr) return false;
  }
  if (format == ZPNG_FORMAT_RGB565) {
    *temporary = static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(target_bytes));
    if (*temporary == nullptr) return false;
    // Rows an interrupted decode never reaches convert as black.
    std::memset(*temporary, 0, target_bytes);
    job->target = *temporary;
  } else {
    job->target = static_cast<uint8_t*>(out);
  }
  return true;
}

void choose_mode(DecodeJob* job, int32_t sample) {
  const PngHeaderFacts& f = job->facts;
  if (static_cast<uint32_t>(job->width) == f.width && static_cast<uint32_t>(job->height) == f.height) {
    job->mode = SizeMode::kOneToOne;
    return;
  }
  if (sample <= 1) {
    job->mode = SizeMode::kResize;
    return;
  }
  job->mode = SizeMode::kSampleSize;
  job->row_step = static_cast<uint32_t>(sample) < f.height ? sample : static_cast<int32_t>(f.height);
  job->column_step = static_cast<uint32_t>(sample) < f.width ? sample : static_cast<int32_t>(f.width);
}

// Output rows of format 0 that hold decoded pixels after the row loop ended
// (early, when `complete` is false).
int32_t rgb565_rows(const DecodeJob* job, bool complete) {
  if (complete) return job->height;
  if (!job->interlaced) return job->rows_final;
  // An interrupted interlaced decode leaves partial rows in a 1:1 target and
  // nothing in the target of another size.
  return job->mode == SizeMode::kOneToOne ? job->height : 0;
}

int32_t decode(const void* source, uint32_t length, ZpngReadFn read_fn, void* out, int32_t width,
               int32_t height, int32_t sample, int32_t format) {
  if (out == nullptr || width < 1 || height < 1) return 0;
  if (format != ZPNG_FORMAT_RGB565 && format != ZPNG_FORMAT_RGBA8888 &&
      format != ZPNG_FORMAT_BGRA8888) {
    return 0;
  }
  png_structp reader = nullptr;
  png_infop info = nullptr;
  if (onDecodeZPNGInit(&reader, &info, source, read_fn, length) == 0) {
    png_reader_destroy(&reader, &info);
    return 0;
  }
  DecodeJob job;
  std::memset(&job, 0, sizeof(job));
  job.reader = reader;
  job.info = info;
  job.width = width;
  job.height = height;
  uint8_t* temporary = nullptr;
  int32_t result = 0;
  if (png_header_facts(reader, info, &job.facts) && header_within_limits(job.facts) &&
      png_guarded(reader, start_reading_body, &job)) {
    if (format == ZPNG_FORMAT_BGRA8888) png_set_bgr(reader);
    choose_mode(&job, sample);
    if (allocate_job(&job, format, out, &temporary)) {
      const bool complete = png_guarded(reader, read_image_body, &job);
      // A decode that fails after the first rows of a pass keeps them.
      result = complete || (png_get_current_row_number(reader) & 0xFFFF) != 0 ? 1 : 0;
      const int32_t rows = rgb565_rows(&job, complete);
      if (result == 1 && temporary != nullptr && rows > 0) {
        rgba8888_to_rgb565(width, rows, temporary, static_cast<uint8_t*>(out));
      }
    }
  }
  ZORVIKIVO_OsFree(temporary);
  release_job(&job);
  png_reader_destroy(&reader, &info);
  return result;
}

}  // namespace
}  // namespace zv::codecs

extern "C" {

int32_t decodeZPNG(const void* source, uint32_t length, ZpngReadFn read_fn, void* out,
                   int32_t width, int32_t height, int32_t sample, int32_t format) {
  return zv::codecs::decode(source, length, read_fn, out, width, height, sample, format);
}

void parseZPNG_icc(const void* source, int32_t length, int32_t* flag_out) {
  png_structp reader = nullptr;
  png_infop info = nullptr;
  const bool memory = length > 0;
  if (onDecodeZPNGInit(&reader, &info, source, memory ? zpng_read_fn : nullptr,
                       memory ? static_cast<uint32_t>(length) : 0) != 0 &&
      flag_out != nullptr) {
    *flag_out = zpng_is_iccp(reader, info);
  }
  zv::codecs::png_reader_destroy(&reader, &info);
}

int32_t getSubImageBufferForZPNG(void) { return 1; }

}  // extern "C"
