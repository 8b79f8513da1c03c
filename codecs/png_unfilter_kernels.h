// Row kernel of the PNG Paeth filter, the filter most rows of photographs
// use: row[i] += paeth(left, above, upper left) over n bytes, bpp bytes per
// pixel, where the first pixel has no left neighbour (its predictor is the
// byte above). `prev` is the unfiltered row above. Each result feeds the
// next pixel, so the vector body works one pixel at a time with all its
// channels in one vector; it handles 3- and 4-byte pixels and leaves other
// sizes to the scalar twin. Both give the same bytes for any n and bpp.
#ifndef ZORVI_CODECS_PNG_UNFILTER_KERNELS_H_
#define ZORVI_CODECS_PNG_UNFILTER_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace zv::codecs {

using PaethRowFn = void (*)(uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp);

void unfilter_paeth_row_c(uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp);
void unfilter_paeth_row_neon(uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp);
// Bytes [from, n) one at a time (from >= bpp): the kernels' tails.
void unfilter_paeth_bytes_c(uint8_t* row, const uint8_t* prev, size_t from, size_t n, uint32_t bpp);

// The one dispatch point; obeys zv::platform::force_scalar().
PaethRowFn select_unfilter_paeth();

}  // namespace zv::codecs

#endif  // ZORVI_CODECS_PNG_UNFILTER_KERNELS_H_
