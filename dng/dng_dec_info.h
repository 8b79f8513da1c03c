// decInfo: the parameter block of one DNG call: options in, results out.
// Callers zero it whole, fill the inputs they have and read the results
// after the call; nothing in the decoder frees it. While a decode runs,
// another thread may store 1 into cancelFlag (a relaxed atomic store; the
// decoder polls it with relaxed loads).
#ifndef ZORVI_DNG_DNG_DEC_INFO_H_
#define ZORVI_DNG_DNG_DEC_INFO_H_

#include <cstdint>

namespace zv::dng {

constexpr uint32_t kDngMakeBytes = 256;

struct decInfo {
  void* handle;                 // region mode: the kept ZorviDngDecoder
  int32_t width;                // parse: raw width; decode: the caller's buffer width
  int32_t height;
  char make[kDngMakeBytes];     // camera make, NUL-terminated (region parse only)
  int32_t cropOriginX;          // default crop, rounded
  int32_t cropOriginY;
  int32_t cropSizeWidth;
  int32_t cropSizeHeight;
  int32_t targetSize;           // longest output side of a reduced decode; 0 = full size
  int32_t previewWidth;         // size of the reduced demosaic output
  int32_t previewHeight;
  int32_t count_nr;             // noise-reduction rounds; below 1 = none
  int32_t cancelFlag;           // 1 = stop the running decode
  int32_t rd_t;                 // region, relative to the default crop on entry
  int32_t rd_b;                 // (exclusive)
  int32_t rd_l;
  int32_t rd_r;                 // (exclusive)
  int32_t SamplesPerPixel;
  int32_t FileBlackLevelRepeatRows;
  int32_t FileBlackLevelRepeatCols;
  double FileBlackLevel[8][8][4];  // [repeat row][repeat column][sample]
  double FileWhiteLevel[4];
  int32_t UserBlackLevelRepeatRows;
  int32_t UserBlackLevelRepeatCols;
  double UserBlackLevel[8][8][4];
  double UserWhiteLevel[4];
  int32_t UseInfo;              // 1 = the caller's levels replace the file's
};

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_DEC_INFO_H_
