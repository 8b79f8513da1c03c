#include "jpeg/encoder/one_call.h"

#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvi_transform.h"

namespace zv::encoder {

int32_t exif_orientation(DecInfo* dec) {
  ExifInfo* exif = KIVOJ_CreatExifInfo(dec);
  if (exif == nullptr) return 0;
  const auto orientation = static_cast<int32_t>(exif->orientation);
  KIVOJ_DestroyExifInfo(exif);
  return orientation;
}

void turn_upright(int32_t orientation, uint8_t* pixels, int32_t format, int32_t* width,
                  int32_t* height) {
  int32_t degrees = 0;
  switch (orientation) {
    case 3: degrees = 180; break;
    case 6: degrees = 90; break;
    case 8: degrees = 270; break;
    default: return;
  }
  if (zorvi_rotate(pixels, *width, *height, format, degrees) != 0 && degrees != 180) {
    const int32_t w = *width;
    *width = *height;
    *height = w;
  }
}

}  // namespace zv::encoder
