// Scalar references of the fast-writer row kernels: the definition the NEON
// forms must match.
#include "jpeg/decoder/blocks/fast_writer_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::jpeg {
namespace {

// Runs the shared scalar row kernels over whole rows, by starting them at index 0, and gathers
// them in a table of function pointers. Callers get that table or the NEON one from a single
// selector, depending on the force-scalar switch.
template <bool kHalf>
void rgb565_rows_c(uint32_t n, const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                   const uint8_t* cr, uint8_t* out0, uint8_t* out1, int32_t step) {
  rgb565_rows_scalar<kHalf>(0, n, y0, y1, cb, cr, out0, out1, step);
}

void interleave_c(uint32_t pairs, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  interleave_scalar(0, pairs, a, b, out);
}

void thin_c(uint32_t m, const uint8_t* c, uint8_t* out) { thin_scalar(0, m, c, out); }

void average_c(uint32_t m, const uint8_t* c, uint8_t* out) { average_scalar(0, m, c, out); }

void thin_pairs_c(uint32_t m, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  thin_pairs_scalar(0, m, a, b, out);
}

// The order must follow the fields of FastWriterKernels: thin_c and average_c share a type, as do
// the two RGB565 forms, so a swap would compile and change the output.
const FastWriterKernels kScalar = {rgb565_rows_c<false>, rgb565_rows_c<true>, interleave_c,
                                   thin_c, average_c, thin_pairs_c};

}  // namespace

const FastWriterKernels& fast_writer_kernels_c() { return kScalar; }

const FastWriterKernels& select_fast_writer() {
  return zv::platform::force_scalar() ? fast_writer_kernels_c() : fast_writer_kernels_neon();
}

}  // namespace zv::jpeg
