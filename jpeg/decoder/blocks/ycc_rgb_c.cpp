// Scalar references of the YCbCr-to-RGB row converters: the definition the
// NEON forms must match.
#include "jpeg/decoder/blocks/ycc_rgb_kernels.h"
#include "platform/simd_dispatch.h"

namespace zv::jpeg {
namespace {

// Row converter for the plain and merged 2x1 forms. input_row offsets the three input planes
// alike, while output_buf is indexed from 0, so output row k comes from input row input_row + k. A
// num_rows of zero or less writes nothing.
template <YccLayout L, bool kMerged>
void rows_c(uint32_t width, uint8_t* const* const* input_buf, uint32_t input_row,
            uint8_t* const* output_buf, int32_t num_rows) {
  for (int32_t k = 0; k < num_rows; ++k) {
    const uint32_t row = input_row + static_cast<uint32_t>(k);
    ycc_row_scalar<L, kMerged>(0, width, input_buf[0][row], input_buf[1][row], input_buf[2][row],
                               output_buf[k]);
  }
}

// The input order is luma 0, Cb, Cr, luma 1, so the second luma row is in[3] and has to be moved
// ahead of the chroma for the scalar routine.
template <YccLayout L>
void h2v2_c(uint32_t width, uint8_t* const* const* in, uint8_t* const* out) {
  ycc_h2v2_scalar<L>(0, width, in[0][0], in[3][0], in[1][0], in[2][0], out[0], out[1]);
}

// Entries must stay in YccLayout order, because callers index by the enumerator's value.
template <bool kMerged>
constexpr YccRowsFn kRows[kYccLayouts] = {
    rows_c<YccLayout::kRgb, kMerged>,  rows_c<YccLayout::kBgr, kMerged>,
    rows_c<YccLayout::kRgbx, kMerged>, rows_c<YccLayout::kBgrx, kMerged>,
    rows_c<YccLayout::kXbgr, kMerged>, rows_c<YccLayout::kXrgb, kMerged>,
    rows_c<YccLayout::kRgb565, kMerged>};

// Members fill by position: plain, h2v1, h2v2. The merged tables stop before kRgb565 (6).
const YccRgbKernels kScalar = {
    {kRows<false>[0], kRows<false>[1], kRows<false>[2], kRows<false>[3], kRows<false>[4],
     kRows<false>[5], kRows<false>[6]},
    {kRows<true>[0], kRows<true>[1], kRows<true>[2], kRows<true>[3], kRows<true>[4],
     kRows<true>[5]},
    {h2v2_c<YccLayout::kRgb>, h2v2_c<YccLayout::kBgr>, h2v2_c<YccLayout::kRgbx>,
     h2v2_c<YccLayout::kBgrx>, h2v2_c<YccLayout::kXbgr>, h2v2_c<YccLayout::kXrgb>}};

}  // namespace

const YccRgbKernels& ycc_rgb_kernels_c() { return kScalar; }

const YccRgbKernels& select_ycc_rgb() {
  return zv::platform::force_scalar() ? ycc_rgb_kernels_c() : ycc_rgb_kernels_neon();
}

}  // namespace zv::jpeg
