// Chroma layout conversions: NV12 <-> NV21 and I420 -> NV12 / NV21. The luma
// plane is copied with memcpy_neon; the chroma is handled as a flat array of
// cw x ch samples (or pairs), cut into bands of 512 chroma rows on the pool.
#include "transform/chroma_layout.h"

#include <cstdint>

#include "platform/android_log.h"
#include "transform/band_frame.h"
#include "transform/chroma_layout_kernels.h"
#include "transform/transform.h"

namespace zv::transform {
namespace {

// Chunk of one memcpy_neon call (its count is 32-bit).
constexpr size_t kCopyChunk = size_t{1} << 30;

enum class LayoutOp { kSwap, kToNv12, kToNv21 };
enum class LayoutForm { kChoose, kSingle, kPool };

struct LayoutPlanes {
  size_t luma;   // bytes of the Y plane
  size_t pairs;  // chroma samples per plane (cw x ch)
  int32_t cw;
  int32_t ch;
};

// False when there is nothing to convert: a size below 1, a null buffer, or
// a byte count that does not fit memory (logged).
bool layout_planes(const char* fn, int32_t width, int32_t height, const uint8_t* src,
                   const uint8_t* dst, LayoutPlanes* p) {
  if (width < 1 || height < 1 || src == nullptr || dst == nullptr) {
    return false;
  }
  size_t total = 0;
  if (!yuv420_bytes(width, height, &total)) {
    ZV_LOGI(kTagCsc, "[%s:%d] size %d x %d too large", fn, __LINE__, width, height);
    return false;
  }
  p->cw = chroma_extent(width);
  p->ch = chroma_extent(height);
  p->luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  p->pairs = static_cast<size_t>(p->cw) * static_cast<size_t>(p->ch);
  return true;
}

// Writes destination pairs [first, first + count) of the chroma plane.
void convert_chroma(LayoutOp op, const LayoutPlanes& p, const uint8_t* src_chroma,
                    uint8_t* dst_chroma, size_t first, size_t count) {
  const ChromaLayoutKernels k = select_chroma_layout();
  if (op == LayoutOp::kSwap) {
    k.swap_uv(src_chroma + 2 * first, dst_chroma + 2 * first, count);
    return;
  }
  const uint8_t* u = src_chroma;
  const uint8_t* v = src_chroma + p.pairs;
  const uint8_t* a = op == LayoutOp::kToNv12 ? u : v;
  const uint8_t* b = op == LayoutOp::kToNv12 ? v : u;
  k.interleave_uv(a + first, b + first, dst_chroma + 2 * first, count);
}

void layout_single(LayoutOp op, const LayoutPlanes& p, const uint8_t* src, uint8_t* dst) {
  copy_bytes(dst, src, p.luma);
  convert_chroma(op, p, src + p.luma, dst + p.luma, 0, p.pairs);
}

uint32_t swap_task(void* args) {
  _swap_uv(static_cast<SwapUvBandArgs*>(args));
  return 0;
}

uint32_t interleave_task(void* args) {
  _interleave_uv(static_cast<InterleaveUvBandArgs*>(args));
  return 0;
}

// Converts the chroma in bands of band_pairs pairs on the pool, each record
// filled by fill(record, first pair, pairs), while the calling thread copies
// the Y plane. False, with nothing written, when the calling thread is to
// convert the whole image instead.
template <class Rec, class Fill>
bool layout_on_pool(const LayoutPlanes& p, const uint8_t* src, uint8_t* dst, int32_t nb,
                    size_t band_pairs, zv_threadpool_fn task, Fill fill) {
  BandJob<Rec> job(nb, kCscBandLog);
  job.make(BandSetup::kArrayFirst, nb, [&](int32_t b, Rec* r) {
    const size_t first = static_cast<size_t>(b) * band_pairs;
    fill(r, first, b + 1 < nb ? band_pairs : p.pairs - first);
  });
  if (!job.start(task)) {
    return false;
  }
  copy_bytes(dst, src, p.luma);
  job.wait(BandWait::kBarrierOnly);
  return true;
}

void layout_pool(LayoutOp op, const LayoutPlanes& p, const uint8_t* src, uint8_t* dst) {
  const int32_t nb = layout_band_count(p.ch);
  const size_t band_pairs = static_cast<size_t>(kLayoutBandChromaRows) * p.cw;
  const size_t last_pairs = p.pairs - static_cast<size_t>(nb - 1) * band_pairs;
  const uint8_t* src_c = src + p.luma;
  uint8_t* dst_c = dst + p.luma;
  const uint8_t* u = src_c;
  const uint8_t* v = src_c + p.pairs;
  // Band counts are 32-bit: such a wide image is converted on this thread.
  const bool fits = band_pairs <= INT32_MAX && last_pairs <= INT32_MAX;
  bool pooled = false;
  if (fits && op == LayoutOp::kSwap) {
    pooled = layout_on_pool<SwapUvBandArgs>(
        p, src, dst, nb, band_pairs, swap_task, [&](SwapUvBandArgs* r, size_t first, size_t n) {
          r->count = static_cast<int32_t>(n);
          r->dst = dst_c + 2 * first;
          r->src = src_c + 2 * first;
        });
  } else if (fits) {
    const uint8_t* a = op == LayoutOp::kToNv12 ? u : v;
    const uint8_t* b = op == LayoutOp::kToNv12 ? v : u;
    pooled = layout_on_pool<InterleaveUvBandArgs>(
        p, src, dst, nb, band_pairs, interleave_task,
        [&](InterleaveUvBandArgs* r, size_t first, size_t n) {
          r->count = static_cast<int32_t>(n);
          r->dst = dst_c + 2 * first;
          r->first_plane = a + first;
          r->second_plane = b + first;
        });
  }
  if (!pooled) {
    layout_single(op, p, src, dst);
  }
}

void run_layout(const char* fn, LayoutOp op, LayoutForm form, int32_t width, int32_t height,
                const uint8_t* src, uint8_t* dst) {
  LayoutPlanes p{};
  if (!layout_planes(fn, width, height, src, dst, &p)) {
    return;
  }
  const bool pool = form == LayoutForm::kPool ||
                    (form == LayoutForm::kChoose &&
                     static_cast<int64_t>(width) * height > kLayoutPoolMinPixels);
  if (pool) {
    layout_pool(op, p, src, dst);
  } else {
    layout_single(op, p, src, dst);
  }
}

}  // namespace

int32_t layout_band_count(int32_t ch) {
  const int32_t n = static_cast<int32_t>((static_cast<int64_t>(ch) + kLayoutBandChromaRows / 2) /
                                         kLayoutBandChromaRows);
  return n < 1 ? 1 : n;
}

void copy_bytes(uint8_t* dst, const uint8_t* src, size_t count) {
  while (count > 0) {
    const size_t n = count < kCopyChunk ? count : kCopyChunk;
    memcpy_neon(dst, src, static_cast<int32_t>(n));
    dst += n;
    src += n;
    count -= n;
  }
}

}  // namespace zv::transform

using zv::transform::LayoutForm;
using zv::transform::LayoutOp;
using zv::transform::run_layout;

extern "C" {

void _swap_uv(SwapUvBandArgs* args) {
  if (args != nullptr && args->count > 0) {
    zv::transform::select_chroma_layout().swap_uv(args->src, args->dst,
                                                  static_cast<size_t>(args->count));
  }
}

void _interleave_uv(InterleaveUvBandArgs* args) {
  if (args != nullptr && args->count > 0) {
    zv::transform::select_chroma_layout().interleave_uv(
        args->first_plane, args->second_plane, args->dst, static_cast<size_t>(args->count));
  }
}

void yuv_nv_reverse(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kSwap, LayoutForm::kChoose, width, height, src, dst);
}
void _yuv_nv_reverse_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kSwap, LayoutForm::kSingle, width, height, src, dst);
}
void _yuv_nv_reverse_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kSwap, LayoutForm::kPool, width, height, src, dst);
}

void yuv420_to_nv12(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv12, LayoutForm::kChoose, width, height, src, dst);
}
void _yuv420_to_nv12_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv12, LayoutForm::kSingle, width, height, src, dst);
}
void _yuv420_to_nv12_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv12, LayoutForm::kPool, width, height, src, dst);
}

void yuv420_to_nv21(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv21, LayoutForm::kChoose, width, height, src, dst);
}
void _yuv420_to_nv21_sg(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv21, LayoutForm::kSingle, width, height, src, dst);
}
void _yuv420_to_nv21_tps(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst) {
  run_layout(__func__, LayoutOp::kToNv21, LayoutForm::kPool, width, height, src, dst);
}

}  // extern "C"
