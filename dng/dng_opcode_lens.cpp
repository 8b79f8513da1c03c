/*
 * Resamples or scales 16-bit images by polynomials in the distance from an optical centre, that
 * distance being taken relative to the farthest corner. Both warps go through run_warp: it builds
 * the weight tables, fills a new image pixel by pixel in warp_area and swaps it in, while a model
 * type supplies the source position of each destination pixel. The vignette opcode works in place
 * on the rectangle it is given and multiplies every plane of a pixel by one gain. The stream
 * constructors refuse invalid parameters; processing does not check the coefficients again.
 */
#include "dng/dng_opcode_lens.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_safe_math.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

// The kernel window of the warps is 4 x 4 from one row and column before
// the source position: images need 5 rows and columns for it to fit.
constexpr int32_t kWarpRadius = 2;
constexpr int32_t kWarpTaps = 2 * kWarpRadius;
constexpr int32_t kWarpMinSide = 2 * kWarpRadius + 1;

bool in_unit(double x) { return x >= 0.0 && x <= 1.0; }

bool valid_center(const ZorviDngPointReal64& c) { return in_unit(c.v) && in_unit(c.h); }

// The optical centre in pixels.
ZorviDngPointReal64 centre_of(const ZorviDngRect& bounds, const ZorviDngPointReal64& center) {
  // The sides are subtracted as doubles, since b - t may not fit in an int32. Columns 0 to 4000
  // with a centre of 0.5 give 2000.
  return ZorviDngPointReal64(bounds.t + center.v * (static_cast<double>(bounds.b) - bounds.t),
                             bounds.l + center.h * (static_cast<double>(bounds.r) - bounds.l));
}

// The distance from the centre to the farthest corner; the distances to the
// edges are rounded to single precision before they are compared.
double max_distance(const ZorviDngRect& bounds, const ZorviDngPointReal64& c) {
  // The larger distance of each axis leads to the farthest corner: a 4000 x 3000 image centred at
  // (0.5, 0.5) gives sqrt(1500^2 + 2000^2) = 2500. Each axis contributes at least half its side,
  // so the result is above 0 for non-empty bounds and callers may divide by it.
  const float top = static_cast<float>(std::fabs(bounds.t - c.v));
  const float bottom = static_cast<float>(std::fabs(bounds.b - c.v));
  const float left = static_cast<float>(std::fabs(bounds.l - c.h));
  const float right = static_cast<float>(std::fabs(bounds.r - c.h));
  const double dv = top > bottom ? top : bottom;
  const double dh = left > right ? left : right;
  return std::sqrt(dv * dv + dh * dh);
}

double read_double(ZorviDngStream& stream) { return stream.get_ZMDOUBLE(); }

// Turns a failed allocation into kDngErrMemory with the caller's detail text. The zero fill covers
// entries between phases that the weights do not reach.
void allocate_table(DngBlock& block, size_t bytes, const char* detail) {
  try {
    block.allocate(bytes);
  } catch (const std::bad_alloc&) {
    Throw_dng_error(kDngErrMemory, nullptr, detail);
  }
  std::memset(block.data(), 0, bytes);
}

// A position limited to [lo, hi] (NaN to lo): beyond the image every
// position gives the same clamped window, and the floor must fit an int32.
double limit_position(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// What both warps share once the weights are built.
struct WarpSetup {
  const uint16_t* base;  // the source sample at (t, l), plane 0
  ptrdiff_t rowStep, colStep, planeStep;
  ZorviDngRect bounds;
  ZorviDngPointReal64 centre;
  double maxDistance;
  const ZorviDngResampleWeight2d* weights;
  uint32_t planes;
  bool oneSet;  // the warp's set 0 serves every plane
};

// The window start and phase of a source position along one axis.
inline void window_axis(double pos, int32_t lo, int32_t hi, int32_t* start, uint32_t* phase) {
  // Example with lo 0 and hi 100: position 10.25 gives f = 10, start 9 and a phase of a quarter of
  // kPhases, so the taps are 9, 10, 11 and 12 with the position between the middle two. The margin
  // of 4 keeps positions far outside in the clamped cases below.
  const double p = limit_position(pos, lo - 4.0, hi + 4.0);
  const double f = std::floor(p);
  int32_t s = static_cast<int32_t>(f) + 1 - kWarpRadius;
  int32_t ph = static_cast<int32_t>((p - f) * ZorviDngResampleWeight2d::kPhases);
  // The start is held in lo ... hi - 5, for 0 and 100 that is 0 ... 95, so that the four taps stay
  // inside the image. The phase goes to 0 with it, since the fraction belonged to the start that
  // was given up.
  if (s < lo) {
    s = lo;
    ph = 0;
  } else if (s > hi - 2 * kWarpRadius - 1) {
    s = hi - 2 * kWarpRadius - 1;
    ph = 0;
  }
  if (ph < 0 || ph >= static_cast<int32_t>(ZorviDngResampleWeight2d::kPhases)) Throw_dng_error(kDngErrBadFormat);
  *start = s;
  *phase = static_cast<uint32_t>(ph);
}

// The kernel window of a source position: its weights, and the offset in
// samples of its first sample from the source's base.
struct Window {
  const float* k;
  ptrdiff_t offset;
};

inline Window window_at(const WarpSetup& w, double y, double x) {
  int32_t r0, c0;
  uint32_t fy, fx;
  window_axis(y, w.bounds.t, w.bounds.b, &r0, &fy);
  window_axis(x, w.bounds.l, w.bounds.r, &c0, &fx);
  // The differences are widened before the multiplication, because a row offset in samples can
  // exceed 32 bits.
  return Window{w.weights->weights32(fy, fx), static_cast<ptrdiff_t>(r0 - w.bounds.t) * w.rowStep +
                                                  static_cast<ptrdiff_t>(c0 - w.bounds.l) * w.colStep};
}

// The bicubic sample of plane p through the window, in single precision:
// each tap column summed down its four rows, then the column sums added in
// pairs ((c0 + c1) + (c2 + c3)); truncated to 0 ... 65535. (Four short
// chains instead of one of sixteen additions.)
inline uint16_t resample(const WarpSetup& w, const Window& win, uint32_t p) {
  const uint16_t* s = w.base + win.offset + static_cast<ptrdiff_t>(p) * w.planeStep;
  const ptrdiff_t rs = w.rowStep, cs = w.colStep;
  float c[kWarpTaps];
  for (int32_t j = 0; j < kWarpTaps; ++j) {
    const uint16_t* col = s + j * cs;
    // Weights are stored row by row, so tap row i, column j is k[i * 4 + j]; the samples are
    // stepped in the buffer's own strides.
    float sum = win.k[j] * col[0];
    for (int32_t i = 1; i < kWarpTaps; ++i) sum += win.k[i * kWarpTaps + j] * col[i * rs];
    c[j] = sum;
  }
  const float sum = (c[0] + c[1]) + (c[2] + c[3]);
  // The kernel has negative lobes, so the sum can leave the sample range next to hard edges. The
  // limits must come before the cast, as converting an out-of-range float to an integer is
  // undefined.
  if (sum < 0.0f) return 0;
  if (sum > 65535.0f) return 65535;
  return static_cast<uint16_t>(sum);
}

// The offsets of a destination pixel from the optical centre, in pixels
// and relative to the maximum distance.
struct PixelOffset {
  double y, x;    // the pixel
  double ov, oh;  // y - centre row, x - centre column
  double dy, dx;  // ov and oh over the maximum distance
};

// Fills `area` of dst: for each pixel, model.pixel(offset) holds what its
// planes share, model.source(pixel, set) gives the source position of a
// plane whose coefficients are set `set`. Positions are formed as the pixel
// plus its displacement (the same value as the centre plus the moved
// offset), so that a warp that moves nothing lands exactly on the pixel.
template <typename Model>
void warp_area(const WarpSetup& w, const Model& model, ZorviDngPixelBuffer& dst, const ZorviDngRect& area) {
  if (area.isEmpty()) return;
  // The column offsets are the same on every row.
  const uint32_t width = area.getWidth();
  DngBlock columns(static_cast<size_t>(width) * 2 * sizeof(double));
  double* oh = reinterpret_cast<double*>(columns.data());
  double* dx = oh + width;
  for (uint32_t i = 0; i < width; ++i) {
    oh[i] = (area.l + static_cast<int32_t>(i)) - w.centre.h;
    dx[i] = oh[i] / w.maxDistance;
  }
  for (int32_t y = area.t; y < area.b; ++y) {
    uint16_t* out = static_cast<uint16_t*>(dst.getPixel(y, area.l, 0));
    const double ov = y - w.centre.v;
    const double dy = ov / w.maxDistance;
    for (uint32_t i = 0; i < width; ++i, out += dst.colStep) {
      const int32_t x = area.l + static_cast<int32_t>(i);
      const PixelOffset offset{static_cast<double>(y), static_cast<double>(x), ov, oh[i], dy, dx[i]};
      const typename Model::Pixel px = model.pixel(offset);
      if (w.oneSet) {
        // One position and window for every plane.
        const ZorviDngPointReal64 at = model.source(px, 0);
        const Window win = window_at(w, at.v, at.h);
        for (uint32_t p = 0; p < w.planes; ++p) out[static_cast<ptrdiff_t>(p) * dst.planeStep] = resample(w, win, p);
        continue;
      }
      // Each plane has its own coefficients here, so its own source position and window; the set
      // index equals the plane, which run_warp has checked against the number of sets.
      for (uint32_t p = 0; p < w.planes; ++p) {
        const ZorviDngPointReal64 at = model.source(px, p);
        out[static_cast<ptrdiff_t>(p) * dst.planeStep] = resample(w, window_at(w, at.v, at.h), p);
      }
    }
  }
}

// The two warps' resample: checks, set-up, the pass, the swap.
template <typename Model>
void run_warp(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngWarpParams& params, double* maxDistance,
              const Model& model, bool onQuadrantThreads, const char* detail) {
  if (image == nullptr || image->bounds.isEmpty()) return;
  if (image->pixelType != kTagTypeShort) opcode_error(detail);
  // A single set serves any number of planes; otherwise each image plane needs a set of its own,
  // though sets may be left over.
  if (params.planes != 1 && image->planes > params.planes) opcode_error(detail);
  const ZorviDngRect bounds = image->bounds;
  if (bounds.getHeight() < static_cast<uint32_t>(kWarpMinSide) ||
      bounds.getWidth() < static_cast<uint32_t>(kWarpMinSide)) {
    return;
  }
  DngOwned<ZorviDngImage> dst;
  // A kernel window reaches samples around the source position, so the result goes to a second
  // image; writing in place would feed results back in as input.
  dst.adopt(decoder.makeDngImage(bounds, image->planes, image->pixelType));
  const ZorviDngPointReal64 centre = centre_of(bounds, params.center);
  *maxDistance = max_distance(bounds, centre);
  // Built before the setup below, which borrows the tables by pointer; the pass only reads them,
  // so the quadrants can share them.
  params.weights.initialize_weights(ZorviDngResampleBicubic());
  const ZorviDngPixelBuffer& src = *image->buffer;
  const WarpSetup setup{static_cast<const uint16_t*>(src.getPixel(bounds.t, bounds.l, 0)),
                        src.rowStep,
                        src.colStep,
                        src.planeStep,
                        bounds,
                        centre,
                        *maxDistance,
                        &params.weights,
                        image->planes,
                        params.planes == 1};
  ZorviDngPixelBuffer& out = *dst->buffer;
  auto body = [&](const ZorviDngRect& area) { warp_area(setup, model, out, area); };
  if (onQuadrantThreads) {
    run_quadrants(bounds, body);
  } else {
    body(bounds);
  }
  // Swapped in only after the whole pass: a throw before this leaves the image untouched.
  image->swapDngImage(*dst);
}

struct RectilinearModel {
  struct Pixel {
    PixelOffset o;
    double r2, dxdy2, tv, th;  // tv = r2 + 2 dy^2, th = r2 + 2 dx^2, dxdy2 = 2 dx dy
  };
  Pixel pixel(const PixelOffset& o) const {
    const double r2 = o.dx * o.dx + o.dy * o.dy;
    return Pixel{o, r2, 2.0 * o.dx * o.dy, r2 + 2.0 * o.dy * o.dy, r2 + 2.0 * o.dx * o.dx};
  }
  // centre + maxDistance (d ratio + tangential) = pixel + offset (ratio - 1)
  // + maxDistance tangential.
  ZorviDngPointReal64 source(const Pixel& px, uint32_t set) const {
    const double* kr = params->radialParams[set].v;
    const double* kt = params->tangentialParams[set].v;
    // Horner form of k0 + k1 r^2 + k2 r^4 + k3 r^6. With k = (1, 0, 0, 0) and no tangential terms
    // the source is the pixel itself; with k0 = 1.01 instead, a pixel 100 rows below the centre
    // reads 1 row farther out.
    const double ratio = kr[0] + px.r2 * (kr[1] + px.r2 * (kr[2] + px.r2 * kr[3]));
    // The tangential sums are relative and become pixels through maxDistance. The two coefficients
    // change places between the axes: kt[0] goes with tv vertically, kt[1] with th horizontally.
    return ZorviDngPointReal64(px.o.y + px.o.ov * (ratio - 1.0) + maxDistance * (kt[0] * px.tv + kt[1] * px.dxdy2),
                               px.o.x + px.o.oh * (ratio - 1.0) + maxDistance * (kt[1] * px.th + kt[0] * px.dxdy2));
  }
  const ZorviDngWarpParamsRectilinear* params;
  double maxDistance;
};

struct FisheyeModel {
  struct Pixel {
    PixelOffset o;
    double r, theta, theta2;
  };
  Pixel pixel(const PixelOffset& o) const {
    const double r = std::sqrt(o.dx * o.dx + o.dy * o.dy);
    // The polynomial runs over the angle atan(r), not over r itself, so k = (1, 0, 0, 0) still
    // moves pixels: at r = 1 the scale is atan(1) / 1 = 0.785, and the farthest corner reads from
    // 78.5 percent of its distance.
    const double theta = std::atan(r);
    return Pixel{o, r, theta, theta * theta};
  }
  // centre + maxDistance d s = pixel + offset (s - 1); the centre itself
  // stays.
  ZorviDngPointReal64 source(const Pixel& px, uint32_t set) const {
    // Avoids 0 / 0 in the scale below.
    if (px.r == 0.0) return ZorviDngPointReal64(px.o.y, px.o.x);
    const double* kr = params->radialParams[set].v;
    const double t2 = px.theta2;
    const double s = px.theta * (kr[0] + t2 * (kr[1] + t2 * (kr[2] + t2 * kr[3]))) / px.r;
    return ZorviDngPointReal64(px.o.y + px.o.ov * (s - 1.0), px.o.x + px.o.oh * (s - 1.0));
  }
  const ZorviDngWarpParamsFisheye* params;
};

// The bounds' centre and maximum distance without building the weights.
template <typename Params>
ZorviDngPointReal64 prepared_centre(const ZorviDngRect& bounds, const Params& params, double* maxDistance) {
  const ZorviDngPointReal64 c = centre_of(bounds, params.center);
  *maxDistance = max_distance(bounds, c);
  return c;
}

bool finite_entries(const ZorviDngVector& v, uint32_t n) {
  if (v.getCount() < n) return false;
  for (uint32_t i = 0; i < v.getCount(); ++i)
    if (!std::isfinite(v.v[i])) return false;
  return true;
}

// A warp's parameters after their byte count: the plane count (1 ... 4,
// check 1) and the byte count (20 + perPlane * planes, check 2) checked,
// readPlane(p) for each plane, the optical centre (x, then y), and the
// parameters' validity (check 3).
template <typename ReadPlane>
void read_warp(ZorviDngStream& stream, ZorviDngWarpParams& params, uint32_t perPlane, const char* className,
               ReadPlane&& readPlane) {
  const uint32_t bytes = read_param_bytes(stream);
  const uint32_t planes = stream.get_ZMUINT32();
  // The plane count is limited first: this keeps readPlane inside the four sets and the byte count
  // below small enough not to wrap.
  if (planes < 1 || planes > 4) constructor_error(className, 1);
  // 20 is the plane count's 4 bytes and the centre's 16. Three rectilinear planes, at 48 bytes
  // each, need 20 + 144 = 164.
  if (bytes != 20 + perPlane * planes) constructor_error(className, 2);
  params.planes = planes;
  for (uint32_t p = 0; p < planes; ++p) readPlane(p);
  params.center.h = read_double(stream);
  params.center.v = read_double(stream);
  if (!params.isValid()) constructor_error(className, 3);
}

}  // namespace

// ---- kernel and weights ---------------------------------------------------------------

double ZorviDngResampleBicubic::Evaluate(double x) const {
  // Piecewise cubic that is 1 at 0 and 0 at 1 and 2, so a whole-number position returns its sample
  // unchanged. Halfway between two samples the four taps get -0.09375, 0.59375, 0.59375 and
  // -0.09375, which add up to 1.
  const double a = std::fabs(x);
  if (a >= 2.0) return 0.0;
  if (a >= 1.0) return 3.0 + a * (-6.0 + a * (3.75 - 0.75 * a));
  return 1.0 + a * a * (-2.25 + 1.25 * a);
}

const ZorviDngResampleBicubic& ZorviDngResampleBicubic::Get() {
  static const ZorviDngResampleBicubic shared;
  return shared;
}

void ZorviDngResampleWeight2d::initialize_weights(const ZorviDngResampleFunction& f) {
  radius = static_cast<uint32_t>(f.Extent() + 0.9999);
  const uint32_t w = width();
  // The entries of a phase are rounded up to a multiple of 8; a 4 x 4 window takes exactly 16.
  // Tables are ordered by vertical phase, then horizontal phase, then tap row and column.
  colPhaseStep = (w * w + 7) / 8 * 8;
  rowPhaseStep = kPhases * colPhaseStep;
  const uint32_t entries = kPhases * rowPhaseStep;
  mWeight32Size = entries * 4;
  mWeight16Size = entries * 2;
  allocate_table(mWeight32, mWeight32Size, "ZorviDngResampleWeight2d::mWeight32 alloc fail");
  allocate_table(mWeight16, mWeight16Size, "ZorviDngResampleWeight2d::mWeight16 alloc fail");
  float* w32 = reinterpret_cast<float*>(mWeight32.data());
  int16_t* w16 = reinterpret_cast<int16_t*>(mWeight16.data());
  const int32_t r = static_cast<int32_t>(radius);
  for (uint32_t fy = 0; fy < kPhases; ++fy) {
    for (uint32_t fx = 0; fx < kPhases; ++fx) {
      float* k = w32 + fy * rowPhaseStep + fx * colPhaseStep;
      int16_t* k16 = w16 + fy * rowPhaseStep + fx * colPhaseStep;
      const double py = fy / static_cast<double>(kPhases), px = fx / static_cast<double>(kPhases);
      double sum = 0.0;
      for (uint32_t i = 0; i < w; ++i) {
        // Tap i lies i + 1 - r samples from the floor of the position: -1, 0, 1 and 2 for a radius
        // of 2. This has to agree with the start that window_axis computes.
        const float wy = static_cast<float>(f.Evaluate((static_cast<int32_t>(i) + 1 - r) - py));
        for (uint32_t j = 0; j < w; ++j) {
          const float wx = static_cast<float>(f.Evaluate((static_cast<int32_t>(j) + 1 - r) - px));
          k[i * w + j] = wx * wy;
          sum += k[i * w + j];
        }
      }
      // Scaling by the sum makes the weights of a phase add up to 1, so flat areas keep their
      // level.
      const float scale = static_cast<float>(1.0 / sum);
      int16_t total = 0;
      for (uint32_t i = 0; i < w * w; ++i) {
        k[i] *= scale;
        // 16384 stands for 1.0 in the 16-bit table; the running total shows what rounding gained
        // or lost.
        k16[i] = static_cast<int16_t>(round_i32(k[i] * 16384.0));
        total = static_cast<int16_t>(total + k16[i]);
      }
      // The rounding remainder goes to the tap nearest the position, so that the integer weights
      // add up to exactly 16384. With radius 2 and phases below a half that is tap 1, otherwise
      // tap 2.
      const uint32_t row = py < 0.5 ? radius - 1 : radius, col = px < 0.5 ? radius - 1 : radius;
      int16_t& nearest = k16[row * w + col];
      nearest = static_cast<int16_t>(nearest + static_cast<int16_t>(16384 - total));
    }
  }
}

// ---- parameters -----------------------------------------------------------------------

bool ZorviDngWarpParams::isValid() const {
  return planes >= 1 && planes <= 4 && std::isfinite(center.v) && std::isfinite(center.h) && valid_center(center);
}

// Sizes the vectors of the four sets up front, so that the stream constructor can store
// coefficients by index.
ZorviDngWarpParamsRectilinear::ZorviDngWarpParamsRectilinear() {
  for (uint32_t i = 0; i < 4; ++i) {
    radialParams[i] = ZorviDngVector(4);
    tangentialParams[i] = ZorviDngVector(2);
  }
}

ZorviDngWarpParamsRectilinear::ZorviDngWarpParamsRectilinear(uint32_t planeCount, const ZorviDngVector radial[],
                                                             const ZorviDngVector tangential[],
                                                             const ZorviDngPointReal64& opticalCenter)
    : ZorviDngWarpParamsRectilinear() {
  planes = planeCount;
  center = opticalCenter;
  // At most four sets are copied, while planes keeps the count given; a larger count is refused by
  // isValid, which this constructor does not call.
  for (uint32_t i = 0; i < planeCount && i < 4; ++i) {
    radialParams[i] = radial[i];
    tangentialParams[i] = tangential[i];
  }
}

bool ZorviDngWarpParamsRectilinear::isValid() const {
  // Comes first because it limits planes to 4, the number of sets the constructors fill.
  if (!ZorviDngWarpParams::isValid()) return false;
  for (uint32_t i = 0; i < planes; ++i) {
    if (radialParams[i].getCount() != 4 || !finite_entries(radialParams[i], 4)) return false;
    if (!finite_entries(tangentialParams[i], 2)) return false;
  }
  return true;
}

ZorviDngWarpParamsFisheye::ZorviDngWarpParamsFisheye() {
  for (ZorviDngVector& v : radialParams) v = ZorviDngVector(4);
}

ZorviDngWarpParamsFisheye::ZorviDngWarpParamsFisheye(uint32_t planeCount, const ZorviDngVector radial[],
                                                     const ZorviDngPointReal64& opticalCenter)
    : ZorviDngWarpParamsFisheye() {
  planes = planeCount;
  center = opticalCenter;
  for (uint32_t i = 0; i < planeCount && i < 4; ++i) radialParams[i] = radial[i];
}

bool ZorviDngWarpParamsFisheye::isValid() const {
  if (!ZorviDngWarpParams::isValid()) return false;
  for (uint32_t i = 0; i < planes; ++i) {
    if (radialParams[i].getCount() != 4 || !finite_entries(radialParams[i], 4)) return false;
  }
  return true;
}

ZorviDngVigetteRadialParams::ZorviDngVigetteRadialParams() : coefficients(5, 0.0) {}

ZorviDngVigetteRadialParams::ZorviDngVigetteRadialParams(const DngList<double>& k,
                                                         const ZorviDngPointReal64& opticalCenter)
    : coefficients(k), center(opticalCenter) {}

bool ZorviDngVigetteRadialParams::isValid() const {
  if (coefficients.size() != 5) return false;
  for (double k : coefficients)
    if (!std::isfinite(k)) return false;
  return std::isfinite(center.v) && std::isfinite(center.h) && valid_center(center);
}

// ---- warps ----------------------------------------------------------------------------

ZorviDngOpcodeWarpRectilinear::ZorviDngOpcodeWarpRectilinear(ZorviDngStream& stream)
    : ZorviDngOpcode(kOpcodeWarpRectilinear, stream) {
  read_warp(stream, warpParams, 48, "ZorviDngOpcodeWarpRectilinear", [&](uint32_t p) {
    for (uint32_t k = 0; k < 4; ++k) warpParams.radialParams[p].v[k] = read_double(stream);
    for (uint32_t k = 0; k < 2; ++k) warpParams.tangentialParams[p].v[k] = read_double(stream);
  });
}

void ZorviDngOpcodeWarpRectilinear::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  resample(decoder, image, true);
}

void ZorviDngOpcodeWarpRectilinear::resample(ZorviDngDecoder& decoder, ZorviDngImage* image,
                                             bool onQuadrantThreads) {
  // Checked here too, because the model needs the distance of image->bounds before run_warp does
  // its own checks.
  if (image == nullptr || image->bounds.isEmpty()) return;
  double d = 0.0;
  // The same distance run_warp computes again for the setup; the model and the setup must agree on
  // it.
  prepared_centre(image->bounds, warpParams, &d);
  const RectilinearModel model{&warpParams, d};
  run_warp(decoder, image, warpParams, &maxDistance, model, onQuadrantThreads,
           "ZorviDngOpcodeWarpRectilinear::doApply");
}

// Prepares distance and weights for the given bounds. resample works out both again for its own
// image, so it does not rely on this call.
void ZorviDngOpcodeWarpRectilinear::init(const ZorviDngRect& bounds) {
  prepared_centre(bounds, warpParams, &maxDistance);
  warpParams.weights.initialize_weights(ZorviDngResampleBicubic());
}

ZorviDngOpcodeWarpFisheye::ZorviDngOpcodeWarpFisheye(ZorviDngStream& stream)
    : ZorviDngOpcode(kOpcodeWarpFisheye, stream) {
  read_warp(stream, warpParams, 32, "ZorviDngOpcodeWarpFisheye", [&](uint32_t p) {
    for (uint32_t k = 0; k < 4; ++k) warpParams.radialParams[p].v[k] = read_double(stream);
  });
}

void ZorviDngOpcodeWarpFisheye::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  resample(decoder, image, true);
}

void ZorviDngOpcodeWarpFisheye::resample(ZorviDngDecoder& decoder, ZorviDngImage* image, bool onQuadrantThreads) {
  const FisheyeModel model{&warpParams};
  run_warp(decoder, image, warpParams, &maxDistance, model, onQuadrantThreads, "ZorviDngOpcodeWarpFisheye::doApply");
}

void ZorviDngOpcodeWarpFisheye::init(const ZorviDngRect& bounds) {
  prepared_centre(bounds, warpParams, &maxDistance);
  warpParams.weights.initialize_weights(ZorviDngResampleBicubic());
}

// ---- vignette ---------------------------------------------------------------------------

ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial(ZorviDngStream& stream)
    : ZorviDngInplaceOpcode(kOpcodeFixVignetteRadial, stream) {
  // Seven doubles: five coefficients, then the centre's x and y.
  if (read_param_bytes(stream) != 56) {
    opcode_error("ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial up");
  }
  coefficients.resize(5);
  for (double& k : coefficients) k = read_double(stream);
  center.h = read_double(stream);
  center.v = read_double(stream);
  const ZorviDngVigetteRadialParams params(coefficients, center);
  if (!params.isValid()) opcode_error("ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial down");
}

ZorviDngOpcodeFixVignetteRadial::ZorviDngOpcodeFixVignetteRadial(const ZorviDngVigetteRadialParams& params,
                                                                 uint32_t flagWord)
    : ZorviDngInplaceOpcode(kOpcodeFixVignetteRadial, kOpcodeBuiltVersion, flagWord),
      coefficients(params.coefficients),
      center(params.center) {
  // processArea indexes five coefficients, so a shorter list is filled up with zeros, which add
  // nothing to the gain.
  coefficients.resize(5, 0.0);
}

uint32_t ZorviDngOpcodeFixVignetteRadial::getBufferPixelType(uint32_t imagePixelType) {
  if (imagePixelType != kTagTypeShort) opcode_error("ZorviDngOpcodeFixVignetteRadial::processArea");
  return kTagTypeFloat;
}

// processArea derives its own distance from the decoder's imageBounds and does not read this one.
void ZorviDngOpcodeFixVignetteRadial::init(const ZorviDngRect& bounds) {
  maxDistance = max_distance(bounds, centre_of(bounds, center));
}

void ZorviDngOpcodeFixVignetteRadial::processArea(ZorviDngDecoder& decoder, ZorviDngImage* image,
                                                  ZorviDngRect* area) {
  if (image->bounds.isEmpty()) return;
  require_sample_type(*image, false, "ZorviDngOpcodeFixVignetteRadial::processArea");
  const ZorviDngRect& ib = decoder.imageBounds;
  if (ib.isEmpty()) return;
  // Centre and distance come from the whole image rather than from the area, so a pixel gets the
  // same gain however the work is divided.
  const ZorviDngPointReal64 c = centre_of(ib, center);
  const double maxD = max_distance(ib, c);
  const double k0 = coefficients[0], k1 = coefficients[1], k2 = coefficients[2], k3 = coefficients[3],
               k4 = coefficients[4];
  // Areas are in the image's own coordinates; adding this origin gives the whole-image position
  // that c refers to.
  const ZorviDngPoint origin = region_origin(decoder);
  const ZorviDngPixelBuffer& buf = *image->buffer;
  const ZorviDngRect a = *area & image->bounds;
  if (a.isEmpty()) return;
  const uint32_t width = a.getWidth();
  DngBlock gainBlock(static_cast<size_t>(width) * sizeof(double));
  double* gains = reinterpret_cast<double*>(gainBlock.data());
  for (int32_t y = a.t; y < a.b; ++y) {
    const double dy = (static_cast<double>(y) + origin.v) - c.v;
    for (uint32_t i = 0; i < width; ++i) {
      const double dx = (static_cast<double>(a.l + static_cast<int32_t>(i)) + origin.h) - c.h;
      const double d = std::sqrt(dy * dy + dx * dx) / maxD;
      const double q = d * d;
      // Only even powers of d from 2 to 10 occur, so the gain is 1 at the centre. With k0 = 0.5
      // and the rest 0 it is 1.125 at half the maximum distance and 1.5 at the farthest corner.
      gains[i] = 1.0 + q * (k0 + q * (k1 + q * (k2 + q * (k3 + q * k4))));
    }
    uint16_t* px = static_cast<uint16_t*>(buf.getPixel(y, a.l, 0));
    for (uint32_t i = 0; i < width; ++i, px += buf.colStep) {
      for (uint32_t p = 0; p < buf.planes; ++p) {
        uint16_t& s = px[static_cast<ptrdiff_t>(p) * buf.planeStep];
        const double v = gains[i] * s;
        // The negated test sends NaN to 0 along with negative products; the upper limit precedes
        // the cast, which truncates: 1001 * 1.125 = 1126.125 is stored as 1126.
        s = !(v > 0.0) ? 0 : v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
      }
    }
  }
}

}  // namespace zv::dng
