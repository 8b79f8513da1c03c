/*
 * Reads DNG opcode lists from a stream and applies them to an image. Parsing checks that each
 * record lies inside the list's byte range, lets a factory build the opcode for its id, and stores
 * it in list order. Applying walks that order: aboutToApply decides whether an opcode runs, is
 * skipped or stops everything with an error, then doApply does the work. In-place opcodes process
 * the image by quadrants, while filter opcodes write to a second image that is swapped in. Area
 * specs turn a tile into the rows and columns that an opcode's pitch selects.
 */
#include "dng/dng_opcode.h"

#include <cstdio>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_image.h"
#include "dng/dng_opcode_area.h"
#include "dng/dng_opcode_bad_pixels.h"
#include "dng/dng_opcode_gain_map.h"
#include "dng/dng_opcode_lens.h"
#include "dng/dng_quadrants.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

namespace {

constexpr const char kListError[] = "Error parsing opcode list";

// The id of the record at the stream's position, which must lie inside the
// list (ending at `end`).
uint32_t read_record_id(ZorviDngStream& stream, uint64_t end) {
  if (stream.mPosition + 4 > end) opcode_error(kListError);
  return stream.get_ZMUINT32();
}

// With the stream just past a record's id: the rest of its header and its
// parameters must end by `end` (a list that passes it can never end where
// its byte count says). The stream stays at the record's version field.
void check_record_fits(ZorviDngStream& stream, uint64_t end) {
  const uint64_t at = stream.mPosition;
  // Version, flags and parameter size take 4 bytes each, 12 in all, with the size at offset 8.
  // With at 100 and end 120, up to 8 parameter bytes fit.
  if (at + 12 > end) opcode_error(kListError);
  stream.mPosition = at + 8;
  const uint32_t paramBytes = stream.get_ZMUINT32();
  // Back to the version field, because the opcode's constructor reads the header again itself.
  stream.mPosition = at;
  if (paramBytes > end - (at + 12)) opcode_error(kListError);
}

// Lets offset_rect add in 64 bits and pin an edge to the int32_t limits instead of wrapping.
int32_t clamp_i32(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------

void opcode_error(const char* detail) { Throw_dng_error(kDngErrBadFormat, nullptr, detail); }

void constructor_error(const char* className, int check) {
  char detail[160];
  std::snprintf(detail, sizeof detail, "%s::%s %d", className, className, check);
  opcode_error(detail);
}

uint32_t read_param_bytes(ZorviDngStream& stream) { return stream.get_ZMUINT32(); }

ZorviDngPoint region_origin(const ZorviDngDecoder& decoder) {
  return ZorviDngPoint(decoder.regionArea.t, decoder.regionArea.l);
}

ZorviDngRect offset_rect(const ZorviDngRect& rect, int64_t dv, int64_t dh) {
  return ZorviDngRect(clamp_i32(rect.t + dv), clamp_i32(rect.l + dh), clamp_i32(rect.b + dv),
                      clamp_i32(rect.r + dh));
}

void require_sample_type(const ZorviDngImage& image, bool floatToo, const char* detail) {
  // 16-bit samples always pass; float samples pass only if the caller allows them.
  if (image.pixelType == kTagTypeShort) return;
  if (floatToo && image.pixelType == kTagTypeFloat) return;
  opcode_error(detail);
}

// ---- base classes -------------------------------------------------------------------

ZorviDngOpcode::ZorviDngOpcode(uint32_t id, ZorviDngStream& stream)
    : opcodeId(id), dngVersion(0), flags(0), wasReadFromStream(true) {
  // Expects the stream at the version field, where check_record_fits leaves it, and stops at the
  // parameter size, which is left for the derived constructor to read.
  dngVersion = stream.get_ZMUINT32();
  flags = stream.get_ZMUINT32();
}

ZorviDngOpcode::ZorviDngOpcode(uint32_t id, uint32_t version, uint32_t flagWord)
    : opcodeId(id), dngVersion(version), flags(flagWord), wasReadFromStream(false) {}

bool ZorviDngOpcode::aboutToApply(ZorviDngDecoder& decoder) {
  // The preview test comes first, so an opcode skipped for a preview cannot raise the errors
  // below. isPreview records on the decoder that a step was left out.
  if (skipForPreview() && decoder.forPreview) {
    decoder.isPreview = true;
    return false;
  }
  // A record from a stream with a version newer than supported is skipped if optional and is an
  // error if not. Opcodes built in code are exempt from this test.
  if (dngVersion > kOpcodeNewestVersion && wasReadFromStream) {
    if (isOptional()) return false;
    opcode_error("ZorviDngOpcode::aboutToApply 1");
  }
  if (!isValidForNegative(decoder)) opcode_error("ZorviDngOpcode::aboutToApply 2");
  return !isNOP();
}

void* inplaceOpcodeTask(void* argument) {
  InplaceOpcodeTask* task = static_cast<InplaceOpcodeTask*>(argument);
  task->opcode->processArea(*task->decoder, task->image, &task->area);
  return nullptr;
}

void ZorviDngInplaceOpcode::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  if (image == nullptr) return;
  getBufferPixelType(image->pixelType);
  const InplaceOpcodeTask shared{&decoder, this, image, ZorviDngRect()};
  auto body = [&shared](const ZorviDngRect& quadrant) {
    // Each quadrant gets its own copy of the task, so setting the area never touches the shared
    // one. shared is captured by reference and must live until run_quadrants returns.
    InplaceOpcodeTask task = shared;
    task.area = quadrant;
    inplaceOpcodeTask(&task);
  };
  run_quadrants(image->bounds, body);
}

void ZorviDngFilterOpcode::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  if (image == nullptr || image->bounds.isEmpty()) return;
  DngOwned<ZorviDngImage> dst;
  // A filter reads neighbouring source samples, so it writes to a second image with the same
  // bounds, planes and pixel type. The swap comes only after processArea returns; if that throws,
  // the swap does not happen.
  dst.adopt(decoder.makeDngImage(image->bounds, image->planes, image->pixelType));
  processArea(decoder, image, dst.get());
  image->swapDngImage(*dst);
}

ZorviDngPoint ZorviDngFilterOpcode::getSrcTileSize(const ZorviDngPoint& dstTileSize,
                                                   const ZorviDngRect& imageBounds) {
  // Measured for a tile placed at the origin, whatever position the real tile has.
  const ZorviDngRect src = getSrcArea(ZorviDngRect(0, 0, dstTileSize.v, dstTileSize.h), imageBounds);
  return ZorviDngPoint(static_cast<int32_t>(src.getHeight()), static_cast<int32_t>(src.getWidth()));
}

ZorviDngOpcodeUnknown::ZorviDngOpcodeUnknown(uint32_t id, ZorviDngStream& stream)
    : ZorviDngOpcode(id, stream) {
  dataSize = read_param_bytes(stream);
  if (dataSize == 0) return;
  // The bytes must be readable before memory is allocated for them. Reading them all also moves
  // the stream to the next record, so an unknown id does not stop the list.
  stream.checkReadable(dataSize);
  data.allocate(dataSize);
  stream.GET(data.data(), dataSize);
}

// ---- opcode areas -------------------------------------------------------------------

void ZorviDngAreaSpec::getData(ZorviDngStream& stream) {
  area.t = static_cast<int32_t>(stream.get_ZMUINT32());
  area.l = static_cast<int32_t>(stream.get_ZMUINT32());
  area.b = static_cast<int32_t>(stream.get_ZMUINT32());
  area.r = static_cast<int32_t>(stream.get_ZMUINT32());
  plane = stream.get_ZMUINT32();
  planes = stream.get_ZMUINT32();
  rowPitch = stream.get_ZMUINT32();
  colPitch = stream.get_ZMUINT32();
  if (planes == 0) opcode_error("ZorviDngAreaSpec::getData 1");
  if (rowPitch == 0 || colPitch == 0) opcode_error("ZorviDngAreaSpec::getData 2");
  // getOverlap treats an empty area as the whole tile. There is then no origin to count a pitch
  // from, so only pitches of 1 are accepted.
  if (area.isEmpty()) {
    if (rowPitch != 1 || colPitch != 1) opcode_error("ZorviDngAreaSpec::getData 3");
    return;
  }
  // Extents of a non-empty area are positive and below 2^32.
  const uint64_t height = static_cast<uint64_t>(static_cast<int64_t>(area.b) - area.t);
  const uint64_t width = static_cast<uint64_t>(static_cast<int64_t>(area.r) - area.l);
  // A pitch beyond the extent selects just the first row or column, and so does a pitch equal to
  // it. For a height of 10, a pitch of 50 becomes 10.
  if (rowPitch > height) rowPitch = static_cast<uint32_t>(height);
  if (colPitch > width) colPitch = static_cast<uint32_t>(width);
  int32_t h = 0, w = 0;
  // Extents that do not fit int32_t, such as from -2147483648 to 1, are refused here.
  if (!SafeInt32Sub(area.b, area.t, &h) || !SafeInt32Sub(area.r, area.l, &w) ||
      rowPitch > static_cast<uint32_t>(h) || colPitch > static_cast<uint32_t>(w)) {
    opcode_error("ZorviDngAreaSpec::getData 4");
  }
}

ZorviDngRect ZorviDngAreaSpec::getOverlap(const ZorviDngRect& tile) const {
  if (area.isEmpty()) return tile;
  ZorviDngRect o = area & tile;
  if (o.isEmpty()) return ZorviDngRect();
  // In 64 bits: the moved edges may pass the int32 range before the test.
  const auto first_on_grid = [](int64_t start, int64_t from, uint32_t pitch) {
    // Rounds up to the next selected row or column. With start 10, pitch 4 and from 15, (5 + 3) /
    // 4 = 2, so the result is 18.
    return start + (from - start + pitch - 1) / pitch * static_cast<int64_t>(pitch);
  };
  const int64_t t = first_on_grid(area.t, o.t, rowPitch);
  const int64_t l = first_on_grid(area.l, o.l, colPitch);
  // The tile can fall between two selected rows or columns, which leaves nothing to process.
  if (o.b <= t || o.r <= l) return ZorviDngRect();
  o.t = static_cast<int32_t>(t);
  o.l = static_cast<int32_t>(l);
  // Pulls the far edge in so that the last row of the result is a selected one. With top 18, pitch
  // 4 and bottom 30, 11 % 4 = 3 gives 27, leaving rows 18, 22 and 26.
  o.b = static_cast<int32_t>(o.b - (static_cast<int64_t>(o.b) - o.t - 1) % rowPitch);
  o.r = static_cast<int32_t>(o.r - (static_cast<int64_t>(o.r) - o.l - 1) % colPitch);
  return o;
}

uint32_t ZorviDngAreaSpec::planeEnd(uint32_t imagePlanes) const {
  // Added in 64 bits because both values come from the stream and their 32-bit sum could wrap.
  // Plane 1 with 5 planes in a 3-plane image ends at 3.
  const uint64_t end = static_cast<uint64_t>(plane) + planes;
  return end < imagePlanes ? static_cast<uint32_t>(end) : imagePlanes;
}

// ---- lists ------------------------------------------------------------------------------

ZorviDngOpcode* make_dng_opcode(uint32_t id, ZorviDngStream& stream) {
  // Each constructor must consume its whole record, as the next id is read from where it stops.
  // Only the unknown opcode needs the id passed in. The caller owns the result.
  switch (id) {
    case kOpcodeWarpRectilinear: return dng_new<ZorviDngOpcodeWarpRectilinear>(stream);
    case kOpcodeWarpFisheye: return dng_new<ZorviDngOpcodeWarpFisheye>(stream);
    case kOpcodeFixVignetteRadial: return dng_new<ZorviDngOpcodeFixVignetteRadial>(stream);
    case kOpcodeFixBadPixelsConstant: return dng_new<ZorviDngOpcodeFixBadPixelsConstant>(stream);
    case kOpcodeFixBadPixelsList: return dng_new<ZorviDngOpcodeFixBadPixelList>(stream);
    case kOpcodeTrimBounds: return dng_new<ZorviDngOpcodeTrimBounds>(stream);
    case kOpcodeMapTable: return dng_new<ZorviDngOpcodeMapTable>(stream);
    case kOpcodeMapPolynomial: return dng_new<ZorviDngOpcodeMapPolynomial>(stream);
    case kOpcodeGainMap: return dng_new<ZorviDngOpcodeGainMap>(stream);
    case kOpcodeDeltaPerRow: return dng_new<ZorviDngOpcodeDeltaPerRow>(stream);
    case kOpcodeDeltaPerColumn: return dng_new<ZorviDngOpcodeDeltaPerColumn>(stream);
    case kOpcodeScalePerRow: return dng_new<ZorviDngOpcodeScalePerRow>(stream);
    case kOpcodeScalePerColumn: return dng_new<ZorviDngOpcodeScalePerColumn>(stream);
    default: return dng_new<ZorviDngOpcodeUnknown>(id, stream);
  }
}

ZorviDngOpcode* ZorviDngDecoder::makeDngOpcode(uint32_t id, ZorviDngStream& stream) const {
  return make_dng_opcode(id, stream);
}

void ZorviDngOpcodeList::parse(ZorviDngDecoder& decoder, ZorviDngStream& stream, uint32_t byteCount,
                               uint64_t offset) {
  clear();
  DngByteOrderGuard order(stream);
  // Opcode lists are stored big-endian whatever the byte order of the rest of the file.
  stream.setBigEndian();
  stream.mPosition = offset;
  const uint64_t end = offset + byteCount;
  const uint32_t count = stream.get_ZMUINT32();
  // A count larger than the list can hold ends in an error at the first record past end. Records
  // appended before a throw stay in the list.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = read_record_id(stream, end);
    check_record_fits(stream, end);
    doAppend(decoder.makeDngOpcode(id, stream));
  }
  // The records must fill the byte count exactly; leftover bytes are an error too.
  if (stream.mPosition != end) opcode_error(kListError);
}

void ZorviDngOpcodeList::doAppend(ZorviDngOpcode* opcode) {
  DngOwned<ZorviDngOpcode> owned;
  // Ownership is taken before anything else, so the opcode is released even if growing the list
  // throws.
  owned.adopt(opcode);
  if (opcode == nullptr) return;
  opcode->stage = stage;
  opcodes.push_back(std::move(owned));
}

void ZorviDngOpcodeList::doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) {
  for (DngOwned<ZorviDngOpcode>& opcode : opcodes) {
    // Each opcode works on the result of those before it, so the list order matters. An error here
    // leaves the earlier opcodes applied.
    if (opcode->aboutToApply(decoder)) opcode->doApply(decoder, image);
  }
}

bool ZorviDngOpcodeList::haveWarpOpcode(ZorviDngDecoder* decoder, ZorviDngStream& stream,
                                        uint32_t byteCount, uint64_t offset) {
  DngByteOrderGuard order(stream);
  stream.setBigEndian();
  stream.mPosition = offset;
  const uint64_t end = offset + byteCount;
  const uint32_t count = stream.get_ZMUINT32();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = read_record_id(stream, end);
    // A warp is recognised by its id alone, before its parameters are looked at.
    if (id == kOpcodeWarpRectilinear || id == kOpcodeWarpFisheye) return true;
    check_record_fits(stream, end);
    DngOwned<ZorviDngOpcode> opcode;
    // Built only to move the stream past the record, then released at the end of the iteration.
    // Without a decoder the plain factory is used.
    opcode.adopt(decoder != nullptr ? decoder->makeDngOpcode(id, stream) : make_dng_opcode(id, stream));
  }
  return false;
}

}  // namespace zv::dng
