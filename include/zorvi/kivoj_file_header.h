/* The JPEG file-header and thumbnail probe: a walk over the header segments
 * up to the first start of scan that records the main image's size and
 * progressive flag and looks for an embedded thumbnail in a JFIF APP0, a
 * JFIF-extension APP0, IFD1 of an Exif APP1 and the thumbnail resource of a
 * Photoshop APP13 segment. */
#ifndef ZORVI_KIVOJ_FILE_HEADER_H_
#define ZORVI_KIVOJ_FILE_HEADER_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct KIVOJ_StreamWindow;

/* Thumbnail kinds and pixel layouts. */
enum {
  KIVOJ_THUMB_UNCOMPRESSED = 1,  /* packed samples */
  KIVOJ_THUMB_JPEG = 6,          /* JFIF extension code 0x10, or Exif tag 514 */
  KIVOJ_THUMB_PHOTOSHOP_JPEG = 7 /* JPEG inside a Photoshop thumbnail resource */
};
enum { KIVOJ_THUMB_LAYOUT_RGB = 2 };

/* What the probe found. The caller zeroes it first; a word is written only
 * by the segment that names it. */
typedef struct KIVOJ_ThumbnailDescriptor {
  uint32_t found;          /* 1 when a thumbnail lying inside the input was located */
  uint32_t width;          /* pixels */
  uint32_t height;
  uint32_t kind;           /* KIVOJ_THUMB_*, else the Exif Compression value (tag 259),
                              or 0 after an Exif StripByteCounts tag */
  uint32_t layout;         /* 2 RGB for JFIF, JFIF-extension and raw Photoshop data;
                              else the Exif PhotometricInterpretation (tag 262) */
  uint32_t size;           /* bytes of thumbnail data */
  uint32_t exif_tag_4173;  /* value of Exif tag 4173 when present */
  uint32_t planar_configuration;  /* Exif tag 284 */
  uint32_t offset;         /* of the thumbnail data from the start of the input */
  uint32_t unused[6];      /* never written */
} KIVOJ_ThumbnailDescriptor;

typedef struct KIVOJ_FileHeader {
  uint32_t width;          /* main image, 1..30000 */
  uint32_t height;
  uint32_t progressive;    /* 1 when an SOF2 segment was met */
  uint32_t unused[4];      /* never written */
  KIVOJ_ThumbnailDescriptor thumbnail;
} KIVOJ_FileHeader;

/* Walks the window (positioned at the JPEG stream) up to the first start of
 * scan: 200, or 201 on any failure (nothing logged). `mode` is 8 or 2. A
 * malformed Exif or Photoshop structure only makes the walk pass over its
 * segment. */
ZV_API int32_t KIVOJ_ParseFileHeader(struct KIVOJ_StreamWindow* window, int32_t mode,
                                     KIVOJ_FileHeader* header);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_FILE_HEADER_H_ */
