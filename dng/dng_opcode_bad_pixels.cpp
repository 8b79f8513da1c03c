/*
 * Repairs bad samples in single-plane 16-bit mosaic images, found either by a marker value or from
 * a list of points and rectangles. The marker opcode reads src and writes dst, so no repair feeds
 * another. The list opcode repairs src in place, points first and then rectangles, and finally
 * copies src to dst. Isolated defects clear of the edges are interpolated along the directions of
 * least gradient, and the others are averaged from the nearest usable samples of the same colour.
 * The point and rectangle searches need sorted lists, and a bit mask built for each pass makes the
 * rectangle lookups cheap.
 */
#include "dng/dng_opcode_bad_pixels.h"

#include <algorithm>
#include <cstring>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

// Passed as the index to isPointValid when the point is no list entry; the comparison with the
// listed points is then skipped.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Row offset first, then column offset, relative to the pixel under repair.
struct Offset {
  int8_t dy, dx;
};
// |P(a) - P(b)|.
struct Term {
  Offset a, b;
};

// Samples around one pixel through the buffer's steps (a transposed view
// swaps them).
struct Window {
  uint16_t* centre;
  ptrdiff_t rowStep, colStep;
  // Nothing is checked against the image here, so callers must keep the whole pattern inside it.
  // Samples widen to int32_t, which lets differences go negative.
  int32_t operator()(int dy, int dx) const { return centre[dy * rowStep + dx * colStep]; }
  int32_t at(Offset o) const { return (*this)(o.dy, o.dx); }
};

// The position is in the coordinates of buffer.area, which for the callers here means whole-image
// coordinates, or their transpose.
Window window_at(const ZorviDngPixelBuffer& buffer, int32_t row, int32_t col) {
  return Window{static_cast<uint16_t*>(buffer.getPixel(row, col, buffer.plane)), buffer.rowStep, buffer.colStep};
}

// Sums the absolute differences of the pairs; a low sum means the image changes little along that
// direction. N is deduced from the array, so a braced single term works too. With 16-bit samples
// and the few terms used here the sum stays far below the uint32_t limit.
template <size_t N>
uint32_t gradient(const Window& w, const Term (&terms)[N]) {
  uint32_t g = 0;
  for (const Term& t : terms) {
    const int32_t d = w.at(t.a) - w.at(t.b);
    g += static_cast<uint32_t>(d < 0 ? -d : d);
  }
  return g;
}

// (S + n / 2) / n.
uint16_t average(uint32_t sum, uint32_t n) { return static_cast<uint16_t>((sum + n / 2) / n); }

// The sample is inside the image; a single-plane 16-bit image is needed.
void require_cfa_image(const ZorviDngImage& image, const char* detail) {
  if (image.pixelType != kTagTypeShort || image.planes != 1) opcode_error(detail);
}

// The image's buffer with its area moved to whole-image coordinates.
ZorviDngPixelBuffer whole_image_view(const ZorviDngDecoder& decoder, const ZorviDngImage& image) {
  ZorviDngPixelBuffer view = *image.buffer;
  // Listed coordinates and the Bayer phase refer to the whole image, so a region must be shifted
  // by its origin or the wrong samples and colours would be picked.
  const ZorviDngPoint origin = region_origin(decoder);
  view.area = offset_rect(view.area, origin.v, origin.h);
  return view;
}

// Saturates instead of wrapping, so a window around a coordinate near the int32_t limits stays a
// valid, merely shortened, range.
int32_t clamp_i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

ZorviDngRect grown(const ZorviDngRect& r, int64_t n) {
  return ZorviDngRect(clamp_i32(r.t - n), clamp_i32(r.l - n), clamp_i32(r.b + n), clamp_i32(r.r + n));
}

bool meets(const ZorviDngRect& a, const ZorviDngRect& b) { return !(a & b).isEmpty(); }

// Top and left are inclusive, bottom and right exclusive.
bool inside(const ZorviDngPoint& p, const ZorviDngRect& r) {
  return p.v >= r.t && p.v < r.b && p.h >= r.l && p.h < r.r;
}

}  // namespace

// ---- FixBadPixelsConstant -----------------------------------------------------------

ZorviDngOpcodeFixBadPixelsConstant::ZorviDngOpcodeFixBadPixelsConstant(ZorviDngStream& stream)
    : ZorviDngFilterOpcode(kOpcodeFixBadPixelsConstant, stream) {
  // The parameters are exactly two 32-bit values, the marker and then the phase; any other size is
  // refused before they are read.
  if (read_param_bytes(stream) != 8) {
    opcode_error("ZorviDngOpcodeFixBadPixelsConstant::ZorviDngOpcodeFixBadPixelsConstant");
  }
  constant = stream.get_ZMUINT32();
  bayerPhase = stream.get_ZMUINT32();
}

ZorviDngOpcodeFixBadPixelsConstant::ZorviDngOpcodeFixBadPixelsConstant(uint32_t markerValue, uint32_t phase)
    : ZorviDngFilterOpcode(kOpcodeFixBadPixelsConstant, kOpcodeBuiltVersion, 0), constant(markerValue), bayerPhase(phase) {}

void ZorviDngOpcodeFixBadPixelsConstant::processArea(ZorviDngDecoder& decoder, ZorviDngImage* src,
                                                     ZorviDngImage* dst) {
  require_cfa_image(*src, "ZorviDngOpcodeFixBadPixelsConstant::processArea");
  // Copying everything first means the loop only has to write the repaired samples, and a marker
  // without usable neighbours simply keeps its value in dst.
  dst->buffer->copyBuffer(*src->buffer);
  const ZorviDngPixelBuffer s = whole_image_view(decoder, *src);
  const ZorviDngPixelBuffer d = whole_image_view(decoder, *dst);
  // Samples have 16 bits, so only the low 16 bits of the constant take part in the comparison.
  const uint16_t marker = static_cast<uint16_t>(constant);
  const int64_t rows = s.area.getHeight(), cols = s.area.getWidth();
  // Reduces the phase to a parity: phases 0, 1, 2 and 3 give 0, 1, 3 and 4, so 1 and 2 shift the
  // checkerboard by one sample while 0 and 3 do not.
  const uint32_t phase = bayerPhase + (bayerPhase >> 1);
  for (int64_t y = 0; y < rows; ++y) {
    const uint16_t* row = static_cast<const uint16_t*>(s.getPixel(static_cast<int32_t>(s.area.t + y), s.area.l));
    for (int64_t x = 0; x < cols; ++x) {
      if (row[x * s.colStep] != marker) continue;
      // Neighbours as (row, column) offsets from the pixel; one outside the
      // image is dropped.
      int64_t dy[4], dx[4];
      const bool green =
          ((static_cast<uint32_t>(s.area.t + y) + static_cast<uint32_t>(s.area.l + x) + phase) & 1) != 0;
      if (green) {
        // Diagonals; beyond an edge the mirror across the pixel stands in.
        const int64_t up = y > 0 ? -1 : 1, down = y + 1 < rows ? 1 : -1;
        const int64_t left = x > 0 ? -1 : 1, right = x + 1 < cols ? 1 : -1;
        const int64_t ry[4] = {up, up, down, down}, rx[4] = {left, right, left, right};
        std::copy(ry, ry + 4, dy);
        std::copy(rx, rx + 4, dx);
      } else {
        // Same-colour samples two steps away along the row and the column. There is no mirroring
        // here, so at an edge the average is taken over fewer samples.
        const int64_t ry[4] = {-2, 2, 0, 0}, rx[4] = {0, 0, -2, 2};
        std::copy(ry, ry + 4, dy);
        std::copy(rx, rx + 4, dx);
      }
      uint32_t sum = 0, n = 0;
      for (int i = 0; i < 4; ++i) {
        const int64_t ny = y + dy[i], nx = x + dx[i];
        if (ny < 0 || ny >= rows || nx < 0 || nx >= cols) continue;
        const uint16_t v = row[dy[i] * s.rowStep + (x + dx[i]) * s.colStep];
        // A neighbour that holds the marker is itself bad and must not leak into the average.
        if (v == marker) continue;
        sum += v;
        ++n;
      }
      if (n == 0) continue;
      uint16_t* out = static_cast<uint16_t*>(d.getPixel(static_cast<int32_t>(d.area.t + y), static_cast<int32_t>(d.area.l + x)));
      *out = n == 4 ? static_cast<uint16_t>((sum + 2) >> 2) : average(sum, n);
    }
  }
}

// ---- the list -------------------------------------------------------------------------

bool ZorviDngBadPixelList::comparePoint(const ZorviDngPoint& a, const ZorviDngPoint& b) {
  // Row first, then column: countPoints depends on this order to find each row's points as one
  // contiguous run.
  if (a.v != b.v) return a.v < b.v;
  return a.h < b.h;
}

bool ZorviDngBadPixelList::compareRect(const ZorviDngRect& a, const ZorviDngRect& b) {
  // The top edge must stay the leading key, because isRectIsolated ends its forward scan on it.
  if (a.t != b.t) return a.t < b.t;
  if (a.l != b.l) return a.l < b.l;
  if (a.b != b.b) return a.b < b.b;
  return a.r < b.r;
}

// Has to run after points or rectangles are added and before any query, since the binary searches
// and the early stop in isRectIsolated give wrong answers on unsorted lists.
void ZorviDngBadPixelList::sort() {
  std::sort(badPoints.begin(), badPoints.end(), comparePoint);
  std::sort(badRects.begin(), badRects.end(), compareRect);
}

// All four limits are inclusive, and duplicates count separately. For a point at (10, 10) and
// radius 2 the caller passes rows 8 to 12 and columns 8 to 12, and the point itself is part of the
// count.
uint32_t ZorviDngBadPixelList::countPoints(int64_t top, int64_t left, int64_t bottom, int64_t right) const {
  uint32_t n = 0;
  const int32_t l = clamp_i32(left), r = clamp_i32(right);
  // From row to listed row: only rows that hold points are searched.
  auto it = std::lower_bound(badPoints.begin(), badPoints.end(), ZorviDngPoint(clamp_i32(top), INT32_MIN), comparePoint);
  while (it != badPoints.end() && it->v <= bottom) {
    const int32_t v = it->v;
    // Within one row the points are ordered by column, so two binary searches bracket columns l to
    // r without visiting the points between.
    const auto from = std::lower_bound(it, badPoints.end(), ZorviDngPoint(v, l), comparePoint);
    const auto to = std::upper_bound(from, badPoints.end(), ZorviDngPoint(v, r), comparePoint);
    n += static_cast<uint32_t>(to - from);
    // Jumps past the rest of this row to the next row that has a point, however large the gap.
    it = std::upper_bound(it, badPoints.end(), ZorviDngPoint(v, INT32_MAX), comparePoint);
  }
  return n;
}

// Tells whether the sample at p may serve as a source: inside the bounds, not listed as a bad
// point, and outside the bad rectangles. A listed neighbour stays unusable even after its own
// repair, so results do not depend on the order of the points.
bool ZorviDngBadPixelList::isPointValid(const ZorviDngPoint& p, const ZorviDngRect& bounds, uint32_t index) const {
  if (!inside(p, bounds)) return false;
  if (index != kNoIndex) {
    // The listed points equal to p, other than entry `index` itself.
    const auto range = std::equal_range(badPoints.begin(), badPoints.end(), p, comparePoint);
    const auto n = range.second - range.first;
    // Entry `index` is allowed to match itself once; a second entry with the same coordinates
    // still makes the point invalid.
    const bool self = index < badPoints.size() && range.first - badPoints.begin() <= static_cast<ptrdiff_t>(index) &&
                      static_cast<ptrdiff_t>(index) < range.second - badPoints.begin();
    if (n > (self ? 1 : 0)) return false;
  }
  return !inBadRect(p);
}

bool ZorviDngBadPixelList::isPointIsolated(uint32_t index, uint32_t radius) const {
  if (index >= badPoints.size()) return false;
  const ZorviDngPoint& p = badPoints[index];
  const int64_t r = radius;
  // The count includes the point itself, so more than 1 means another point in the square or a
  // duplicate of this one.
  if (countPoints(p.v - r, p.h - r, p.v + r, p.h + r) > 1) return false;
  const ZorviDngRect square(clamp_i32(p.v - r), clamp_i32(p.h - r), clamp_i32(p.v + r + 1), clamp_i32(p.h + r + 1));
  // The mask knows nothing outside its bounds, so it can only answer when the whole square lies
  // within them; otherwise the rectangles are tested one by one.
  if (hasMask_ && (square & maskBounds_) == square) {
    for (int32_t v = square.t; v < square.b; ++v)
      for (int32_t h = square.l; h < square.r; ++h)
        if (maskHas(v, h)) return false;
    return true;
  }
  for (const ZorviDngRect& rect : badRects)
    if (meets(square, rect)) return false;
  return true;
}

// Tests the rectangle grown by the radius against the other rectangles only; listed points play no
// part.
bool ZorviDngBadPixelList::isRectIsolated(uint32_t index, uint32_t radius) const {
  if (index >= badRects.size()) return false;
  const ZorviDngRect g = grown(badRects[index], radius);
  // Sorted by top: no later rectangle starting at or below g.b can meet it.
  for (size_t j = index + 1; j < badRects.size() && badRects[j].t < g.b; ++j)
    if (meets(g, badRects[j])) return false;
  // The sort order gives no early stop here: an earlier rectangle starts no lower than this one
  // but may reach down any distance.
  for (size_t j = 0; j < index; ++j)
    if (meets(g, badRects[j])) return false;
  return true;
}

// The position must lie inside maskBounds_, or the unsigned offsets wrap and index outside the
// mask. Each row starts on a new 64-bit word; column 70 from the left edge is bit 6 of word 1.
bool ZorviDngBadPixelList::maskHas(int32_t v, int32_t h) const {
  const uint64_t* words = reinterpret_cast<const uint64_t*>(mask_.data());
  const uint64_t row = static_cast<uint64_t>(static_cast<int64_t>(v) - maskBounds_.t);
  const uint64_t col = static_cast<uint64_t>(static_cast<int64_t>(h) - maskBounds_.l);
  return (words[row * maskWords_ + col / 64] >> (col % 64) & 1) != 0;
}

bool ZorviDngBadPixelList::inBadRect(const ZorviDngPoint& p) const {
  // With a mask the answer costs one bit test; positions outside it, or calls without a mask, fall
  // back to the list.
  if (hasMask_ && inside(p, maskBounds_)) return maskHas(p.v, p.h);
  for (const ZorviDngRect& rect : badRects)
    if (inside(p, rect)) return true;
  return false;
}

// Must be rebuilt whenever the rectangles or the bounds change, because lookups inside the mask no
// longer consult the list. Without rectangles no mask is made and inBadRect just scans an empty
// list.
void ZorviDngBadPixelList::buildRectMask(const ZorviDngRect& bounds) {
  dropRectMask();
  if (bounds.isEmpty() || badRects.empty()) return;
  // Rounds each row up to whole words: a width of 100 takes 2 words, or 16 bytes.
  const uint64_t rows = bounds.getHeight(), words = (static_cast<uint64_t>(bounds.getWidth()) + 63) / 64;
  mask_.allocate(static_cast<size_t>(rows * words * 8));
  std::memset(mask_.data(), 0, mask_.size());
  uint64_t* bits = reinterpret_cast<uint64_t*>(mask_.data());
  for (const ZorviDngRect& rect : badRects) {
    const ZorviDngRect c = rect & bounds;
    if (c.isEmpty()) continue;
    for (int64_t v = c.t; v < c.b; ++v) {
      uint64_t* row = bits + static_cast<uint64_t>(v - bounds.t) * words;
      for (int64_t h = c.l - static_cast<int64_t>(bounds.l); h < c.r - static_cast<int64_t>(bounds.l); ++h) {
        row[h / 64] |= uint64_t{1} << (h % 64);
      }
    }
  }
  // The state is published only after the bits are complete; if the allocation throws, hasMask_ is
  // still false from dropRectMask.
  maskBounds_ = bounds;
  maskWords_ = static_cast<uint32_t>(words);
  hasMask_ = true;
}

void ZorviDngBadPixelList::dropRectMask() {
  mask_.release();
  maskWords_ = 0;
  maskBounds_ = ZorviDngRect();
  hasMask_ = false;
}

// ---- FixBadPixelsList ---------------------------------------------------------------------

ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList(ZorviDngStream& stream)
    : ZorviDngFilterOpcode(kOpcodeFixBadPixelsList, stream) {
  const uint32_t bytes = read_param_bytes(stream);
  bayerPhase = stream.get_ZMUINT32();
  const uint32_t points = stream.get_ZMUINT32();
  const uint32_t rects = stream.get_ZMUINT32();
  // The sum is formed in 64 bits so that huge counts cannot wrap round to a matching size. Two
  // points and one rectangle need 12 + 16 + 16 = 44 bytes.
  if (bytes != 12 + 8 * static_cast<uint64_t>(points) + 16 * static_cast<uint64_t>(rects)) {
    opcode_error("ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList");
  }
  // Placed before the reserves so that the counts are held against the stream before memory is
  // requested for them. The size test above guarantees at least 12 bytes, so the subtraction
  // cannot wrap.
  stream.checkReadable(bytes - 12u);
  badPixels.badPoints.reserve(points);
  for (uint32_t i = 0; i < points; ++i) {
    const int32_t v = static_cast<int32_t>(stream.get_ZMUINT32());
    const int32_t h = static_cast<int32_t>(stream.get_ZMUINT32());
    badPixels.addPoint(ZorviDngPoint(v, h));
  }
  badPixels.badRects.reserve(rects);
  for (uint32_t i = 0; i < rects; ++i) {
    ZorviDngRect r;
    r.t = static_cast<int32_t>(stream.get_ZMUINT32());
    r.l = static_cast<int32_t>(stream.get_ZMUINT32());
    r.b = static_cast<int32_t>(stream.get_ZMUINT32());
    r.r = static_cast<int32_t>(stream.get_ZMUINT32());
    badPixels.addRect(r);
  }
  badPixels.sort();
}

ZorviDngOpcodeFixBadPixelList::ZorviDngOpcodeFixBadPixelList(ZorviDngBadPixelList& list, uint32_t phase)
    : ZorviDngFilterOpcode(kOpcodeFixBadPixelsList, kOpcodeBuiltVersion, 0), bayerPhase(phase) {
  // Takes the entries by swapping, so the caller's list is left with this opcode's empty vectors.
  // They are sorted afterwards, so the caller may pass them in any order.
  badPixels.badPoints.swap(list.badPoints);
  badPixels.badRects.swap(list.badRects);
  badPixels.sort();
}

bool ZorviDngOpcodeFixBadPixelList::isGreen(int64_t row, int64_t col) const {
  // Unsigned addition keeps the parity right for negative coordinates too. Row and column enter
  // symmetrically, which is what lets FixSingleRow call the column repair with the axes swapped.
  const uint32_t s = static_cast<uint32_t>(row) + static_cast<uint32_t>(col) + bayerPhase + (bayerPhase >> 1);
  return (s & 1) == 0;
}

namespace {

// Drops the rectangle mask on every exit of a pass.
struct MaskPass {
  explicit MaskPass(ZorviDngBadPixelList& l) : list(l) {}
  ~MaskPass() { list.dropRectMask(); }
  ZorviDngBadPixelList& list;
};

}  // namespace

void ZorviDngOpcodeFixBadPixelList::processArea(ZorviDngDecoder& decoder, ZorviDngImage* src, ZorviDngImage* dst) {
  require_cfa_image(*src, "ZorviDngOpcodeFixBadPixelList::processArea");
  // Repairs are written through this view and reach dst only with the final copyBuffer, so the
  // view has to share the samples of src.
  ZorviDngPixelBuffer buffer = whole_image_view(decoder, *src);
  const ZorviDngRect bounds = buffer.area;
  // Each rectangle is repaired pixel by pixel: bound the work by the image.
  uint64_t covered = 0;
  // Overlapping rectangles are counted once each: in a 100 x 100 image two rectangles of 60 x 100
  // add up to 12000 samples, more than the 10000 allowed, and the opcode is refused.
  for (const ZorviDngRect& rect : badPixels.badRects) {
    const ZorviDngRect c = rect & bounds;
    covered += static_cast<uint64_t>(c.getHeight()) * c.getWidth();
  }
  if (covered > static_cast<uint64_t>(bounds.getHeight()) * bounds.getWidth()) {
    opcode_error("ZorviDngOpcodeFixBadPixelList::processArea");
  }
  // Created before the mask is built, so the mask is also released if the build or a repair
  // throws.
  MaskPass pass(badPixels);
  badPixels.buildRectMask(bounds);

  bool repaired = false;
  const DngList<ZorviDngPoint>& points = badPixels.badPoints;
  for (uint32_t i = 0; i < points.size(); ++i) {
    ZorviDngPoint p = points[i];
    if (!inside(p, bounds)) continue;
    // FixIsolatedPixel reads up to two samples away in each direction without bounds checks. The
    // sums are 64-bit because bounds near the int32_t limits would overflow.
    const bool clearOfEdges = static_cast<int64_t>(bounds.t) + 2 <= p.v && p.v < static_cast<int64_t>(bounds.b) - 2 &&
                              static_cast<int64_t>(bounds.l) + 2 <= p.h && p.h < static_cast<int64_t>(bounds.r) - 2;
    if (clearOfEdges && badPixels.isPointIsolated(i, 2)) {
      FixIsolatedPixel(buffer, p);
    } else {
      FixClusteredPixel(buffer, i, bounds);
    }
    repaired = true;
  }
  const ZorviDngPoint repeat = getSrcRepeat();
  if (repaired && !badPixels.badRects.empty()) {
    buffer.RepeatSubArea(bounds, static_cast<uint32_t>(repeat.v), static_cast<uint32_t>(repeat.h));
  }

  // Runs after the points because rectangle repairs skip only samples inside rectangles; a listed
  // point nearby is read as a good sample and must already hold its repaired value.
  const DngList<ZorviDngRect>& rects = badPixels.badRects;
  for (uint32_t i = 0; i < rects.size(); ++i) {
    const ZorviDngRect c = rects[i] & bounds;
    if (c.isEmpty()) continue;
    // The 9 x 9 window of the line repairs must stay inside the image.
    const bool clearOfEdges = static_cast<int64_t>(c.t) - 4 >= bounds.t && static_cast<int64_t>(c.b) + 4 <= bounds.b &&
                              static_cast<int64_t>(c.l) - 4 >= bounds.l && static_cast<int64_t>(c.r) + 4 <= bounds.r;
    // Isolation is judged on the full listed rectangle, the edge distance on the part inside the
    // image. A 1 x 1 rectangle takes the column path, and one that is at least 2 x 2 is averaged
    // even when isolated.
    if (!badPixels.isRectIsolated(i, 4) || !clearOfEdges) {
      FixClusteredRect(buffer, c, bounds);
    } else if (c.getWidth() == 1) {
      FixSingleColumn(buffer, c);
    } else if (c.getHeight() == 1) {
      FixSingleRow(buffer, c);
    } else {
      FixClusteredRect(buffer, c, bounds);
    }
  }
  dst->buffer->copyBuffer(*src->buffer);
}

// Needs a point two samples clear of the edges with no other defect in its 5 x 5 square. For each
// of four directions it sums gradients and takes a pair of same-colour samples as the estimate,
// then averages the estimates of the smoothest directions.
void ZorviDngOpcodeFixBadPixelList::FixIsolatedPixel(ZorviDngPixelBuffer& buffer, ZorviDngPoint& point) {
  struct Direction {
    Offset greenE[2], otherE[2];
    Term terms[7];
    Term extra;  // red and blue only
  };
  // Both samples of a term lie an even number of rows and columns apart, so they have the same
  // colour and their difference measures structure, not the mosaic. The bad centre is in no term.
  // Diagonal neighbours are a green estimate only; red and blue need samples two steps away.
  static const Direction kDirections[4] = {
      // vertical
      {{{-2, 0}, {2, 0}},
       {{-2, 0}, {2, 0}},
       {{{-2, 1}, {0, 1}}, {{-2, -1}, {0, -1}}, {{-1, -1}, {1, -1}}, {{-1, 1}, {1, 1}}, {{0, -1}, {2, -1}},
        {{-2, 0}, {2, 0}}, {{0, 1}, {2, 1}}},
       {{-1, 0}, {1, 0}}},
      // horizontal
      {{{0, -2}, {0, 2}},
       {{0, -2}, {0, 2}},
       {{{-1, -1}, {-1, 1}}, {{-1, -2}, {-1, 0}}, {{-1, 0}, {-1, 2}}, {{0, -2}, {0, 2}}, {{1, -2}, {1, 0}},
        {{1, -1}, {1, 1}}, {{1, 0}, {1, 2}}},
       {{0, -1}, {0, 1}}},
      // down-right
      {{{-1, -1}, {1, 1}},
       {{-2, -2}, {2, 2}},
       {{{-2, 0}, {0, 2}}, {{-2, -1}, {0, 1}}, {{-1, -2}, {1, 0}}, {{-1, -1}, {1, 1}}, {{-1, 0}, {1, 2}},
        {{0, -2}, {2, 0}}, {{0, -1}, {2, 1}}},
       {{-2, -2}, {2, 2}}},
      // down-left
      {{{-1, 1}, {1, -1}},
       {{-2, 2}, {2, -2}},
       {{{-2, 1}, {0, -1}}, {{-2, 0}, {0, -2}}, {{-1, 0}, {1, -2}}, {{-1, 1}, {1, -1}}, {{-1, 2}, {1, 0}},
        {{0, 1}, {2, -1}}, {{0, 2}, {2, 0}}},
       {{-2, 2}, {2, -2}}},
  };
  const Window w = window_at(buffer, point.v, point.h);
  const bool green = isGreen(point.v, point.h);
  uint32_t g[4], e[4];
  for (int d = 0; d < 4; ++d) {
    const Direction& dir = kDirections[d];
    g[d] = gradient(w, dir.terms);
    if (!green) g[d] += gradient(w, {dir.extra});
    const Offset* est = green ? dir.greenE : dir.otherE;
    e[d] = static_cast<uint32_t>(w.at(est[0]) + w.at(est[1]));
  }
  // Keeps directions within one and a half times the smallest gradient. Gradients 10, 15, 16 and
  // 40 give a threshold of 15, so the first two are used. The smallest always passes, even at 0 or
  // 1, so k is at least 1.
  const uint32_t threshold = 3 * *std::min_element(g, g + 4) >> 1;
  uint32_t sum = 0, k = 0;
  for (int d = 0; d < 4; ++d) {
    if (g[d] > threshold) continue;
    sum += e[d];
    ++k;
  }
  // Each estimate is a sum of two samples, hence the divisor 2 * k, and adding k rounds to
  // nearest. Sums of 200 and 210 give (410 + 2) / 4 = 103.
  w.centre[0] = static_cast<uint16_t>((sum + k) / (2 * k));
}

// Tries rings of same-colour neighbours from near to far and averages the usable ones of the first
// ring that has any. If no ring has one, the sample keeps its value.
void ZorviDngOpcodeFixBadPixelList::FixClusteredPixel(ZorviDngPixelBuffer& buffer, uint32_t index,
                                                      const ZorviDngRect& imageBounds) {
  static const Offset kGreen[3][4] = {{{-1, 1}, {-1, -1}, {1, -1}, {1, 1}},
                                      {{-2, 0}, {2, 0}, {0, -2}, {0, 2}},
                                      {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}};
  static const Offset kOther[2][4] = {{{-2, 0}, {2, 0}, {0, -2}, {0, 2}}, {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}};
  const ZorviDngPoint p = badPixels.badPoints[index];
  const bool green = isGreen(p.v, p.h);
  const Offset(*rings)[4] = green ? kGreen : kOther;
  const int ringCount = green ? 3 : 2;
  for (int ring = 0; ring < ringCount; ++ring) {
    uint32_t sum = 0, n = 0;
    for (const Offset& o : rings[ring]) {
      const int64_t v = static_cast<int64_t>(p.v) + o.dy, h = static_cast<int64_t>(p.h) + o.dx;
      // Near the limits of int32_t the narrowing below would wrap to a position on the other side,
      // so such neighbours are dropped first.
      if (v < INT32_MIN || v > INT32_MAX || h < INT32_MIN || h > INT32_MAX) continue;
      const ZorviDngPoint q(static_cast<int32_t>(v), static_cast<int32_t>(h));
      if (!badPixels.isPointValid(q, imageBounds, index)) continue;
      sum += *static_cast<const uint16_t*>(buffer.getPixel(q.v, q.h, buffer.plane));
      ++n;
    }
    if (n == 0) continue;
    *static_cast<uint16_t*>(buffer.getPixel(p.v, p.h, buffer.plane)) = average(sum, n);
    return;
  }
}

// Averages the nearest set of good samples for each position of the already clipped rectangle. For
// a green sample at the centre of a 3 x 3 rectangle the diagonal set is entirely bad, so the four
// samples two steps away are used. The centre of a 9 x 9 rectangle finds nothing within reach and
// keeps its value.
void ZorviDngOpcodeFixBadPixelList::FixClusteredRect(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect,
                                                     const ZorviDngRect& imageBounds) {
  static const Offset kSets[8][8] = {
      {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}},
      {{-2, 0}, {2, 0}, {0, -2}, {0, 2}},
      {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}},
      {{-1, -3}, {-3, -1}, {1, -3}, {3, -1}, {-1, 3}, {-3, 1}, {1, 3}, {3, 1}},
      {{-4, 0}, {4, 0}, {0, -4}, {0, 4}},
      {{-3, -3}, {-3, 3}, {3, -3}, {3, 3}},
      {{-2, -4}, {-4, -2}, {2, -4}, {4, -2}, {-2, 4}, {-4, 2}, {2, 4}, {4, 2}},
      {{-4, -4}, {-4, 4}, {4, -4}, {4, 4}},
  };
  // Rows of kSets with four offsets are padded with zeros, so the loop must stop at these sizes.
  static const int kSetSizes[8] = {4, 4, 4, 8, 4, 4, 8, 4};
  for (int64_t y = badRect.t; y < badRect.b; ++y) {
    for (int64_t x = badRect.l; x < badRect.r; ++x) {
      const bool green = isGreen(y, x);
      for (int set = 0; set < 8; ++set) {
        // Sets 0, 3 and 5 hold odd row and column offsets, where a red or blue position would meet
        // the opposite colour.
        if (!green && (set == 0 || set == 3 || set == 5)) continue;
        uint32_t sum = 0, n = 0;
        for (int i = 0; i < kSetSizes[set]; ++i) {
          const int64_t v = y + kSets[set][i].dy, h = x + kSets[set][i].dx;
          if (v < imageBounds.t || v >= imageBounds.b || h < imageBounds.l || h >= imageBounds.r) continue;
          const ZorviDngPoint q(static_cast<int32_t>(v), static_cast<int32_t>(h));
          // Repaired samples remain marked as bad, so they are never averaged again and the order
          // of rectangles and positions has no effect here.
          if (badPixels.inBadRect(q)) continue;
          sum += *static_cast<const uint16_t*>(buffer.getPixel(q.v, q.h, buffer.plane));
          ++n;
        }
        if (n == 0) continue;
        *static_cast<uint16_t*>(buffer.getPixel(static_cast<int32_t>(y), static_cast<int32_t>(x), buffer.plane)) =
            average(sum, n);
        break;
      }
    }
  }
}

// Repairs a column one sample wide, of which only the left edge and the rows are used. It reads up
// to four samples away with no checks, so the caller must ensure the clearance. No pattern touches
// the bad column itself, so each row is independent of those repaired before it.
void ZorviDngOpcodeFixBadPixelList::FixSingleColumn(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect) {
  struct Direction {
    Offset e[2];
    uint32_t termCount;
    Term terms[8];
  };
  static const Direction kOther[7] = {
      // horizontal
      {{{0, -2}, {0, 2}},
       5,
       {{{-1, -2}, {-1, 2}}, {{-1, -1}, {-1, 1}}, {{0, -2}, {0, 2}}, {{1, -1}, {1, 1}}, {{1, -2}, {1, 2}}}},
      // diagonal down-right
      {{{-2, -2}, {2, 2}},
       6,
       {{{-2, -1}, {0, 1}}, {{-3, -1}, {-1, 1}}, {{-1, -1}, {1, 1}}, {{0, -1}, {2, 1}}, {{-2, -2}, {2, 2}},
        {{1, -1}, {3, 1}}}},
      // diagonal down-left
      {{{-2, 2}, {2, -2}},
       6,
       {{{-2, 1}, {0, -1}}, {{-3, 1}, {-1, -1}}, {{-1, 1}, {1, -1}}, {{-2, 2}, {2, -2}}, {{0, 1}, {2, -1}},
        {{1, 1}, {3, -1}}}},
      // steep down-right
      {{{-4, -2}, {4, 2}},
       6,
       {{{-3, -1}, {1, 1}}, {{-4, -1}, {0, 1}}, {{-2, -1}, {2, 1}}, {{-1, -1}, {3, 1}}, {{0, -1}, {4, 1}},
        {{-4, -2}, {4, 2}}}},
      // steep down-left
      {{{-4, 2}, {4, -2}},
       6,
       {{{-3, 1}, {1, -1}}, {{-4, 1}, {0, -1}}, {{-2, 1}, {2, -1}}, {{-1, 1}, {3, -1}}, {{-4, 2}, {4, -2}},
        {{0, 1}, {4, -1}}}},
      // shallow down-right
      {{{-2, -4}, {2, 4}},
       6,
       {{{-1, -3}, {1, 1}}, {{-2, -1}, {0, 3}}, {{-1, -2}, {1, 2}}, {{-1, -1}, {1, 3}}, {{0, -3}, {2, 1}},
        {{-2, -4}, {2, 4}}}},
      // shallow down-left
      {{{-2, 4}, {2, -4}},
       6,
       {{{-1, 1}, {1, -3}}, {{-2, 1}, {0, -3}}, {{-1, 2}, {1, -2}}, {{-1, 3}, {1, -1}}, {{-2, 4}, {2, -4}},
        {{0, 3}, {2, -1}}}},
  };
  static const Direction kGreen[7] = {
      // horizontal; (0,-2)-(0,2) counts twice
      {{{0, -2}, {0, 2}},
       7,
       {{{-1, -1}, {-1, 1}}, {{-2, -1}, {-2, 1}}, {{0, -1}, {0, 1}}, {{0, -2}, {0, 2}}, {{0, -2}, {0, 2}},
        {{1, -1}, {1, 1}}, {{2, -1}, {2, 1}}}},
      // diagonal down-right
      {{{-1, -1}, {1, 1}},
       7,
       {{{-2, -1}, {0, 1}}, {{-3, -1}, {-1, 1}}, {{-2, -2}, {1, 1}}, {{-1, -1}, {1, 1}}, {{0, -1}, {2, 1}},
        {{-1, -1}, {2, 2}}, {{1, -1}, {3, 1}}}},
      // diagonal down-left
      {{{-1, 1}, {1, -1}},
       7,
       {{{-2, 1}, {0, -1}}, {{-3, 1}, {-1, -1}}, {{-2, 2}, {1, -1}}, {{-1, 1}, {1, -1}}, {{-1, 1}, {2, -2}},
        {{0, 1}, {2, -1}}, {{1, 1}, {3, -1}}}},
      // steep down-right
      {{{-3, -1}, {3, 1}},
       7,
       {{{-2, -2}, {1, -1}}, {{-3, 1}, {0, 2}}, {{-4, -1}, {2, 1}}, {{-1, 1}, {2, 2}}, {{0, -2}, {3, -1}},
        {{-3, -1}, {3, 1}}, {{-2, -1}, {4, 1}}}},
      // steep down-left
      {{{-3, 1}, {3, -1}},
       7,
       {{{-2, 2}, {1, 1}}, {{-3, -1}, {0, -2}}, {{-1, -1}, {2, -2}}, {{-4, 1}, {2, -1}}, {{-3, 1}, {3, -1}},
        {{0, 2}, {3, 1}}, {{-2, 1}, {4, -1}}}},
      // shallow down-right
      {{{-1, -3}, {1, 3}},
       7,
       {{{-1, 1}, {0, 4}}, {{-1, -1}, {0, 2}}, {{0, -4}, {1, -1}}, {{0, -2}, {1, 1}}, {{-1, -4}, {1, 2}},
        {{-1, -3}, {1, 3}}, {{-1, -2}, {1, 4}}}},
      // shallow down-left
      {{{-1, 3}, {1, -3}},
       7,
       {{{-1, -1}, {0, -4}}, {{-1, 1}, {0, -2}}, {{-1, 2}, {1, -4}}, {{-1, 3}, {1, -3}}, {{-1, 4}, {1, -2}},
        {{0, 2}, {1, -1}}, {{0, 4}, {1, 1}}}},
  };
  const int32_t x = badRect.l;
  for (int32_t y = badRect.t; y < badRect.b; ++y) {
    const Window w = window_at(buffer, y, x);
    const bool green = isGreen(y, x);
    int32_t detail = 0, lower, upper;
    if (green) {
      // The weights cancel (+32 and -32), so a flat area gives 16 >> 5 = 0. The result is how much
      // brighter the greens of rows at even distance are than those at odd distance: 110 against
      // 100 gives 336 >> 5 = 10.
      const int32_t d = 16 + 8 * (w(0, -2) + w(0, 2)) + 4 * (w(-2, -2) + w(-2, 2) + w(2, -2) + w(2, 2)) -
                        3 * (w(-1, -3) + w(-1, -1) + w(-1, 1) + w(-1, 3) + w(1, -3) + w(1, -1) + w(1, 1) + w(1, 3)) -
                        (w(-3, -3) + w(-3, -1) + w(-3, 1) + w(-3, 3) + w(3, -3) + w(3, -1) + w(3, 1) + w(3, 3));
      detail = d >> 5;
      const int32_t diag[4] = {w(-1, -1), w(-1, 1), w(1, -1), w(1, 1)};
      // The diagonal neighbours lie in rows at odd distance, so the limits are shifted by the same
      // detail and then held to the 16-bit range.
      lower = std::clamp(detail + *std::min_element(diag, diag + 4), 0, 65535);
      upper = std::clamp(detail + *std::max_element(diag, diag + 4), 0, 65535);
    } else {
      // A red or blue result may not leave the range of its two same-colour neighbours in the row,
      // whichever direction won.
      lower = std::min(w(0, -2), w(0, 2));
      upper = std::max(w(0, -2), w(0, 2));
    }
    const Direction* dirs = green ? kGreen : kOther;
    uint32_t g[7];
    int32_t e[7];
    for (int d = 0; d < 7; ++d) {
      g[d] = 0;
      for (uint32_t i = 0; i < dirs[d].termCount; ++i) {
        const int32_t diff = w.at(dirs[d].terms[i].a) - w.at(dirs[d].terms[i].b);
        g[d] += static_cast<uint32_t>(diff < 0 ? -diff : diff);
      }
      // Green pairs other than the horizontal one come from rows at odd distance and get the
      // detail once per sample. With 110 and 100 as above, 200 + 2 * 10 = 220, which averages to
      // 110, the level of the pixel's own row.
      e[d] = w.at(dirs[d].e[0]) + w.at(dirs[d].e[1]) + (green && d > 0 ? 2 * detail : 0);
    }
    // The selection rule of FixIsolatedPixel, here over seven directions; again at least one
    // passes, so the division by 2 * k is defined.
    const uint32_t threshold = 3 * *std::min_element(g, g + 7) >> 1;
    int32_t sum = 0, k = 0;
    for (int d = 0; d < 7; ++d) {
      if (g[d] > threshold) continue;
      sum += e[d];
      ++k;
    }
    // Signed: a strongly negative detail term gives the lower bound.
    const int32_t mean = (sum + k) / (2 * k);
    w.centre[0] = static_cast<uint16_t>(std::max(std::min(mean, upper), lower));
  }
}

// Swapping the steps and the axes of the area turns the row into a column over the same samples,
// so one set of tables serves both. The rectangle must be swapped in the same way, or getPixel
// would address other samples.
void ZorviDngOpcodeFixBadPixelList::FixSingleRow(ZorviDngPixelBuffer& buffer, const ZorviDngRect& badRect) {
  ZorviDngPixelBuffer transposed = buffer;
  transposed.area = ZorviDngRect(buffer.area.l, buffer.area.t, buffer.area.r, buffer.area.b);
  std::swap(transposed.rowStep, transposed.colStep);
  FixSingleColumn(transposed, ZorviDngRect(badRect.l, badRect.t, badRect.r, badRect.b));
}

}  // namespace zv::dng
