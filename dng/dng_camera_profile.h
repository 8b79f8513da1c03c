// The camera profile of a DNG file: how the camera's channels relate to CIE
// XYZ under one or two calibration illuminants (colour, forward and
// reduction matrices) and how colours are bent afterwards (hue/saturation
// maps, look table, tone curve). ZorviDngHueSatMap is the three-dimensional
// hue/saturation/value correction table and doBaselineHueSatMap the kernel
// that applies one to rows of RGB pixels.
#ifndef ZORVI_DNG_DNG_CAMERA_PROFILE_H_
#define ZORVI_DNG_DNG_CAMERA_PROFILE_H_

#include <cstdint>
#include <string>

#include "dng/dng_1d_function.h"
#include "dng/dng_date_time.h"
#include "dng/dng_geometry.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_types.h"

namespace zv::dng {

class ZorviDngCameraProfileInfo;

// Tone-curve values (two per point) a profile may hold; the tag's count must
// stay below this.
constexpr uint32_t kMaxToneCurveValues = 16386;

class ZorviDngHueSatMap {
 public:
  struct HSBModify {
    float hueShift;  // degrees
    float satScale;
    float valScale;
  };

  ZorviDngHueSatMap() = default;
  ZorviDngHueSatMap(const ZorviDngHueSatMap& other);
  ZorviDngHueSatMap& operator=(const ZorviDngHueSatMap& other);
  virtual ~ZorviDngHueSatMap() {}

  // A value count of 0 becomes 1. Unchanged divisions keep the entries;
  // otherwise the entries are replaced by hue x sat x val zeroed ones. A
  // table whose bytes do not fit 32 bits throws kDngErrOverflow.
  void setDivisions(uint32_t hue, uint32_t sat, uint32_t val = 1);
  // Both throw kDngErrUnknown for an index outside the divisions or a map
  // without entries.
  void getDelta(uint32_t hue, uint32_t sat, uint32_t val, HSBModify& out) const;
  // Stores m; at saturation 0 the value scale is forced to 1, and a write at
  // saturation 1 fills a saturation-0 entry whose value scale is not 1 with
  // m's hue shift and saturation scale and a value scale of 1.
  void setDeltaKnownWriteable(uint32_t hue, uint32_t sat, uint32_t val, const HSBModify& m);

  // hueDivisions >= 1, satDivisions >= 2, valDivisions >= 1 and entries.
  bool isValid() const;
  const HSBModify* getDeltas() const { return reinterpret_cast<const HSBModify*>(deltas.data()); }

  // map1 for weight1 >= 1, map2 for weight1 <= 0, else every float blended
  // as (1 - w) * map2 + w * map1. The maps must be valid and, to blend, of
  // equal divisions (kDngErrUnknown otherwise). The caller owns the result
  // (dng_delete).
  static ZorviDngHueSatMap* interpolate(const ZorviDngHueSatMap& map1, const ZorviDngHueSatMap& map2,
                                        double weight1);

  uint32_t hueDivisions = 0;
  uint32_t satDivisions = 0;
  uint32_t valDivisions = 0;
  uint32_t hueStep = 0;  // entries between neighbouring hues (= satDivisions)
  uint32_t valStep = 0;  // entries between neighbouring values (= hue x sat)
  DngBlock deltas;       // owned; entry (h, s, v) at v * valStep + h * hueStep + s
  uint32_t deltasBytes = 0;

 private:
  HSBModify* entry(uint32_t hue, uint32_t sat, uint32_t val) const;
};

class ZorviDngCameraProfile {
 public:
  ZorviDngCameraProfile();
  virtual ~ZorviDngCameraProfile() {}
  ZorviDngCameraProfile(const ZorviDngCameraProfile&) = delete;
  ZorviDngCameraProfile& operator=(const ZorviDngCameraProfile&) = delete;

  // Fills the profile from the profile tags the shared values collected,
  // reading the maps and the tone curve from the stream. A tone curve of
  // kMaxToneCurveValues values or more throws kDngErrUnknown.
  void parse(ZorviDngStream& stream, ZorviDngCameraProfileInfo& info);
  // Whether the matrices suit an image of `channels` colour channels and
  // invert (an error while inverting makes the profile invalid).
  bool isValid(uint32_t channels) const;
  bool hasColorMatrix1() const;
  bool hasColorMatrix2() const;

  // Kelvin of an Exif LightSource code; 0 for unknown codes.
  static double convertIlluminantToTemperature(uint32_t code);
  // Scales m so that the connection-space white gives a largest camera value
  // of 1 (unless already within 1%), then rounds to 1/10000.
  static void normalizeColorMatrix(ZorviDngMatrix& m);
  // Scales the rows of m so that camera white maps to the connection-space
  // white.
  static void normalizeForwardMatrix(ZorviDngMatrix& m);
  // Empty, or camera white maps to the connection-space white within 0.01.
  static bool validForwardMatrix(const ZorviDngMatrix& m);

  // The hue/saturation map for a white, blended between the two maps by the
  // inverse colour temperatures of their illuminants; null without a valid
  // first map. The caller owns the result (dng_delete).
  ZorviDngHueSatMap* getHueSatMapForWhite(const ZorviDngXYCoord& white) const;

  void setColorMatrix1(const ZorviDngMatrix& m);
  void setColorMatrix2(const ZorviDngMatrix& m);
  void setForwardMatrix1(const ZorviDngMatrix& m);
  void setForwardMatrix2(const ZorviDngMatrix& m);
  void setReductionMatrix1(const ZorviDngMatrix& m);
  void setReductionMatrix2(const ZorviDngMatrix& m);

  // Reads the map's floats at the stream position: val, then hue, then sat
  // order, three floats per entry, starting at saturation 1 when skipSat0.
  static void readHueSatMap(ZorviDngStream& stream, ZorviDngHueSatMap& map, uint32_t hueDivisions,
                            uint32_t satDivisions, uint32_t valDivisions, bool skipSat0);

  ZorviDngMatrix colorMatrix1;      // XYZ -> camera under illuminant 1 (channels x 3)
  ZorviDngMatrix colorMatrix2;
  ZorviDngMatrix forwardMatrix1;    // white-balanced camera -> XYZ (3 x channels)
  ZorviDngMatrix forwardMatrix2;
  ZorviDngMatrix reductionMatrix1;  // 3 x channels, cameras with more than three channels
  ZorviDngMatrix reductionMatrix2;
  ZorviDngHueSatMap hueSatDeltas1;
  ZorviDngHueSatMap hueSatDeltas2;
  ZorviDngHueSatMap lookTable;
  DngList<ZorviDngPointReal64> toneCurve;  // h = input, v = output
  ZorviDngFingerPrint fingerprint;         // zeroed whenever another field changes
  std::string name;
  std::string uniqueCameraModel;
  std::string profileCopyright;
  std::string calibrationSignature;
  uint32_t embedPolicy = 0;
  uint32_t calibrationIlluminant1 = 0;
  uint32_t calibrationIlluminant2 = 0;
  uint32_t hueSatMapEncoding = 0;  // 0 linear, 1 sRGB
  uint32_t lookTableEncoding = 0;
  uint32_t defaultBlackRender = 0;
  ZorviDngSrational baselineExposureOffset{0, 100};  // stops

 private:
  void clearFingerprint() { fingerprint = ZorviDngFingerPrint(); }
};

// Replaces the caller's encode and decode tables: for encoding 1 (sRGB) two
// new 4096-interval tables (the sRGB encoding and its inverse); any other
// encoding leaves both empty.
void buildHueSatMapEncodingTable(uint32_t encoding, DngOwned<ZorviDng1dTable>& encodeTable,
                                 DngOwned<ZorviDng1dTable>& decodeTable, bool subSample);

// Applies the map to `count` interleaved RGB pixels, pixelStep floats apart;
// src and dst may be the same. The tables (both or neither) give the value
// axis of a map with value divisions its encoding.
void doBaselineHueSatMap(const float* src, float* dst, uint32_t count, const ZorviDngHueSatMap& map,
                         const ZorviDng1dTable* encodeTable, const ZorviDng1dTable* decodeTable,
                         uint32_t pixelStep);

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_CAMERA_PROFILE_H_
