// Clones of the thread bands of the two-part and restart-band decoders: one
// per band, each over its own stream for path inputs, registered in the
// record's child slots before any band thread starts.
#ifndef ZORVI_JPEG_DECODER_MODES_BAND_CLONES_H_
#define ZORVI_JPEG_DECODER_MODES_BAND_CLONES_H_

#include <cstdint>
#include <cstdio>

#include "zorvi/zorvikivo.h"

namespace zv::jpeg {

// A band's window (in output rows at the sample size) and the output size
// the clone decodes at.
struct BandRect {
  int32_t x, y, width, height;
  int32_t sample;
  uint32_t output_width, output_height;
};

constexpr int32_t kMaxBandClones = 8;

class BandClones {
 public:
  BandClones() = default;
  ~BandClones() { close(); }
  BandClones(const BandClones&) = delete;
  BandClones& operator=(const BandClones&) = delete;

  // Adds the clone of `rect`: a path is opened again (a failure logs
  // `site_open`) and cloned over that stream (`site_path_clone`), other
  // inputs are cloned directly (`site_clone`). False when it cannot be made.
  bool open(DecInfo* dec, const BandRect& rect, const char* function, int site_open,
            int site_path_clone, int site_clone);
  DecInfo* clone(int32_t i) const { return bands_[i].clone; }
  int32_t count() const { return count_; }
  // Cancels every clone made (and what they registered in turn).
  void cancel();
  bool any_cancelled() const;
  // Destroys the clones and closes their streams.
  void close();

 private:
  struct Band {
    DecInfo* clone = nullptr;  // owned
    FILE* file = nullptr;      // owned stream of a path input
  };
  Band bands_[kMaxBandClones];
  int32_t count_ = 0;
};

// Output pointer of a band whose first row is `first_row` of rows of
// `row_pixels` pixels: the buffer start for band 0 and the layouts placed
// through the band flag, else the band's first row.
uint8_t* band_output(void* out, int32_t format, uint64_t first_row, uint64_t row_pixels);

}  // namespace zv::jpeg

#endif  // ZORVI_JPEG_DECODER_MODES_BAND_CLONES_H_
