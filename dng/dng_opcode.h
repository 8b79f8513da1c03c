// DNG opcodes: the base classes, the area description (ZorviDngAreaSpec) the area-based
// opcodes share, and ZorviDngOpcodeList, which parses one of a file's three
// opcode lists and applies it to a stage image.
//
// An opcode list is big-endian whatever the byte order of the file: a count,
// then records of id, needed DNG version, flags and a parameter block that
// starts with its own byte count. Each opcode class reads and checks its
// parameters in its stream constructor (the classes are in
// dng_opcode_area.h, dng_opcode_bad_pixels.h, dng_opcode_gain_map.h and
// dng_opcode_lens.h); ids without a class become ZorviDngOpcodeUnknown, which
// does nothing.
//
// Opcodes run in one of two ways. In-place opcodes change the samples of the
// image where they lie, each of four threads taking one quadrant of the
// image (processArea with the quadrant). Filter opcodes fill a fresh image of
// the same shape from the old one on the calling thread, and the fresh image
// then takes the old one's place. The warps and TrimBounds have their own
// doApply.
//
// Areas are in the coordinates of the whole raw image; in region decoding the
// stage images hold only the region, whose origin is the top and left of the
// decoder's regionArea.
#ifndef ZORVI_DNG_DNG_OPCODE_H_
#define ZORVI_DNG_DNG_OPCODE_H_

#include <cstdint>

#include "dng/dng_geometry.h"
#include "dng/dng_memory.h"

namespace zv::dng {

class ZorviDngDecoder;
class ZorviDngImage;
class ZorviDngStream;

// Opcode ids of the DNG format; 0 and ids above 13 are unknown.
constexpr uint32_t kOpcodeWarpRectilinear = 1;
constexpr uint32_t kOpcodeWarpFisheye = 2;
constexpr uint32_t kOpcodeFixVignetteRadial = 3;
constexpr uint32_t kOpcodeFixBadPixelsConstant = 4;
constexpr uint32_t kOpcodeFixBadPixelsList = 5;
constexpr uint32_t kOpcodeTrimBounds = 6;
constexpr uint32_t kOpcodeMapTable = 7;
constexpr uint32_t kOpcodeMapPolynomial = 8;
constexpr uint32_t kOpcodeGainMap = 9;
constexpr uint32_t kOpcodeDeltaPerRow = 10;
constexpr uint32_t kOpcodeDeltaPerColumn = 11;
constexpr uint32_t kOpcodeScalePerRow = 12;
constexpr uint32_t kOpcodeScalePerColumn = 13;

// Bits of an opcode's flag word; the others are ignored.
constexpr uint32_t kOpcodeFlagOptional = 1;
constexpr uint32_t kOpcodeFlagSkipForPreview = 2;

// The newest DNG version whose opcodes this decoder knows (1.4.0.0).
constexpr uint32_t kOpcodeNewestVersion = 0x01040000;

// The version given to opcodes built in code (1.3.0.0).
constexpr uint32_t kOpcodeBuiltVersion = 0x01030000;

// Bytes of an opcode record before its parameters: id, version, flags and
// the parameter byte count.
constexpr uint32_t kOpcodeRecordHeaderBytes = 16;

class ZorviDngOpcode {
 public:
  // From a list: reads the version and the flags (the id was read by the
  // list); wasReadFromStream is set.
  ZorviDngOpcode(uint32_t id, ZorviDngStream& stream);
  // Built in code.
  ZorviDngOpcode(uint32_t id, uint32_t version, uint32_t flagWord);
  virtual ~ZorviDngOpcode() {}
  ZorviDngOpcode(const ZorviDngOpcode&) = delete;
  ZorviDngOpcode& operator=(const ZorviDngOpcode&) = delete;

  virtual bool isNOP() const { return false; }
  virtual bool isValidForNegative(const ZorviDngDecoder&) const { return true; }
  virtual void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) = 0;

  // Whether the opcode is to run now: false (and the decoder's isPreview set)
  // for a skip-for-preview opcode in a preview decode; false for an optional
  // opcode that needs a newer DNG version, kDngErrBadFormat for any other
  // such opcode read from a file; otherwise !isNOP().
  bool aboutToApply(ZorviDngDecoder& decoder);

  bool isOptional() const { return (flags & kOpcodeFlagOptional) != 0; }
  bool skipForPreview() const { return (flags & kOpcodeFlagSkipForPreview) != 0; }

  uint32_t opcodeId;
  uint32_t dngVersion;  // a.b.c.d packed as a << 24 | b << 16 | c << 8 | d
  uint32_t flags;
  bool wasReadFromStream;
  uint32_t stage = 0;  // of the owning list: 1, 2 or 3; 0 before it is appended
};

class ZorviDngInplaceOpcode : public ZorviDngOpcode {
 public:
  using ZorviDngOpcode::ZorviDngOpcode;

  // The quadrant runner: getBufferPixelType of the image's pixel type on the
  // calling thread (it refuses images the opcode cannot take and derives the
  // opcode's working values), then processArea on four threads, one per
  // quadrant of the image bounds; the first failure of a worker is raised
  // once all four are joined.
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) override;

  virtual uint32_t getBufferPixelType(uint32_t imagePixelType) { return imagePixelType; }
  virtual ZorviDngRect getModifiedBounds(const ZorviDngRect& imageBounds) { return imageBounds; }
  virtual void doPrepare(ZorviDngDecoder&, uint32_t /*threadCount*/, const ZorviDngPoint& /*tileSize*/,
                         const ZorviDngRect& /*imageBounds*/, uint32_t /*imagePlanes*/,
                         uint32_t /*bufferPixelType*/) {}
  // Processes the samples inside `area` (image coordinates; the opcode may
  // change the rectangle it is given). Safe to call from several threads on
  // disjoint areas of one image, and on the whole image from one thread.
  virtual void processArea(ZorviDngDecoder& decoder, ZorviDngImage* image, ZorviDngRect* area) = 0;
};

class ZorviDngFilterOpcode : public ZorviDngOpcode {
 public:
  using ZorviDngOpcode::ZorviDngOpcode;

  // Nothing for empty bounds; otherwise a new image of the same bounds,
  // planes and pixel type, filled by processArea, takes the old samples'
  // place.
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image) override;

  virtual uint32_t getBufferPixelType(uint32_t imagePixelType) { return imagePixelType; }
  virtual ZorviDngRect getModifiedBounds(const ZorviDngRect& imageBounds) { return imageBounds; }
  virtual ZorviDngPoint getSrcRepeat() { return ZorviDngPoint(1, 1); }
  virtual ZorviDngRect getSrcArea(const ZorviDngRect& dstArea, const ZorviDngRect& /*imageBounds*/) {
    return dstArea;
  }
  // Height and width of getSrcArea of the rectangle from (0, 0) of that size.
  virtual ZorviDngPoint getSrcTileSize(const ZorviDngPoint& dstTileSize, const ZorviDngRect& imageBounds);
  virtual void doPrepare(ZorviDngDecoder&, uint32_t /*threadCount*/, const ZorviDngPoint& /*tileSize*/,
                         const ZorviDngRect& /*imageBounds*/, uint32_t /*imagePlanes*/,
                         uint32_t /*bufferPixelType*/) {}
  virtual void processArea(ZorviDngDecoder& decoder, ZorviDngImage* src, ZorviDngImage* dst) = 0;
};

// An id this decoder has no class for: its parameters are kept and it does
// nothing.
class ZorviDngOpcodeUnknown : public ZorviDngOpcode {
 public:
  ZorviDngOpcodeUnknown(uint32_t id, ZorviDngStream& stream);
  void doApply(ZorviDngDecoder&, ZorviDngImage*) override {}

  uint32_t dataSize = 0;  // the record's parameter byte count
  DngBlock data;          // owned: the parameters; empty when dataSize is 0
};

// The thread body's record of the in-place runner.
struct InplaceOpcodeTask {
  ZorviDngDecoder* decoder;
  ZorviDngInplaceOpcode* opcode;
  ZorviDngImage* image;
  ZorviDngRect area;
};
// Calls processArea of the task's opcode on its area; returns null.
void* inplaceOpcodeTask(void* task);

// Rows and columns an area-based opcode processes, and its planes. An empty
// area stands for the whole image.
struct ZorviDngAreaSpec {
  ZorviDngRect area;
  uint32_t plane = 0;     // first plane
  uint32_t planes = 1;    // plane count
  uint32_t rowPitch = 1;  // every rowPitch-th row from the area's top
  uint32_t colPitch = 1;  // every colPitch-th column from the area's left

  // Reads the 32-byte form (top, left, bottom, right, plane, planes, row and
  // column pitch) and checks it; the pitches of a non-empty area are
  // limited to its height and width.
  void getData(ZorviDngStream& stream);
  // The part of `tile` to process: its first row and column moved onto the
  // pitch grid, its bottom and right pulled in to one past the last pitched
  // row and column; (0, 0, 0, 0) when nothing is left.
  ZorviDngRect getOverlap(const ZorviDngRect& tile) const;
  // Plane index one past the last plane to process of an image of
  // `imagePlanes` planes.
  uint32_t planeEnd(uint32_t imagePlanes) const;
};

class ZorviDngOpcodeList {
 public:
  explicit ZorviDngOpcodeList(uint32_t listStage) : stage(listStage) {}
  ~ZorviDngOpcodeList() { clear(); }
  ZorviDngOpcodeList(const ZorviDngOpcodeList&) = delete;
  ZorviDngOpcodeList& operator=(const ZorviDngOpcodeList&) = delete;

  // Replaces the contents with the list stored at `offset` (byteCount
  // bytes); kDngErrBadFormat ("Error parsing opcode list") unless it ends
  // exactly there, or when a record's parameters would reach past that end.
  // The stream's byte order is restored on every exit.
  void parse(ZorviDngDecoder& decoder, ZorviDngStream& stream, uint32_t byteCount, uint64_t offset);
  // Takes ownership of an opcode made by dng_new and gives it the list's
  // stage.
  void doAppend(ZorviDngOpcode* opcode);
  // aboutToApply, then doApply, of each opcode in list order.
  void doApply(ZorviDngDecoder& decoder, ZorviDngImage* image);
  void clear() { opcodes.clear(); }
  bool isEmpty() const { return opcodes.empty(); }

  // Whether the list stored at `offset` holds a WarpRectilinear or
  // WarpFisheye opcode. The opcodes before the first warp are built (with
  // all their checks) and dropped; the stream's byte order is restored. The
  // decoder may be null.
  static bool haveWarpOpcode(ZorviDngDecoder* decoder, ZorviDngStream& stream, uint32_t byteCount,
                             uint64_t offset);
  bool haveWarpOpcode() const { return false; }

  DngList<DngOwned<ZorviDngOpcode>> opcodes;
  uint32_t stage;
};

// The opcode of `id` read from the stream, which stands at the record's
// version field; made by dng_new. ZorviDngDecoder::makeDngOpcode forwards
// here.
ZorviDngOpcode* make_dng_opcode(uint32_t id, ZorviDngStream& stream);

// ---- helpers of the opcode classes ----

// Throws kDngErrBadFormat with `detail`.
[[noreturn]] void opcode_error(const char* detail);
// Throws kDngErrBadFormat naming check `check` of a stream constructor:
// "<className>::<className> <check>".
[[noreturn]] void constructor_error(const char* className, int check);
// Reads a parameter block's byte count.
uint32_t read_param_bytes(ZorviDngStream& stream);
// The decoder's region origin: the top (v) and left (h) of its regionArea.
ZorviDngPoint region_origin(const ZorviDngDecoder& decoder);
// rect moved down by dv and right by dh, each side limited to the int32
// range.
ZorviDngRect offset_rect(const ZorviDngRect& rect, int64_t dv, int64_t dh);
// kDngErrBadFormat with `detail` unless the image holds 16-bit samples (or
// floats, when floatToo): the opcode kernels address samples as such.
void require_sample_type(const ZorviDngImage& image, bool floatToo, const char* detail);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_OPCODE_H_
