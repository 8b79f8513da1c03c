/* Exif metadata of a JPEG: the Exif-info record with its thumbnail and GPS
 * sub-records, the operations that make and free records, and the Exif and
 * TIFF readers. Every multi-byte value of the TIFF data is read in the byte
 * order of its header.
 *
 * A record is a handle: the Java side keeps it in a `long` field and hands it
 * back to the encoder, whose Exif writer writes every field that is set. The
 * create operations fill only the orientation. */
#ifndef ZORVI_KIVOJ_EXIF_H_
#define ZORVI_KIVOJ_EXIF_H_

#include <stdint.h>

#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

struct DecInfo;
struct KIVOJ_StreamWindow;

/* The IFD1 thumbnail. The file-header probe uses its own descriptor
 * (zorvi/kivoj_file_header.h); the writer writes IFD1 and the thumbnail's
 * bytes only when `present` is set. */
typedef struct ExifThumbnailInfo {
  uint32_t present;             /* 1 when jpeg_length is non-zero */
  uint32_t width;               /* 0x0100 ImageWidth */
  uint32_t height;              /* 0x0101 ImageLength */
  uint32_t compression;         /* 0x0103 Compression */
  uint32_t jpeg_length;         /* 0x0202 JPEGInterchangeFormatLength */
  uint32_t data_offset;         /* 0x0201 JPEGInterchangeFormat from the input start */
  const uint8_t* jpeg_bytes;    /* borrowed: the thumbnail's JPEG stream */
  uint32_t x_resolution[2];     /* 0x011A, numerator and denominator */
  uint32_t y_resolution[2];     /* 0x011B */
} ExifThumbnailInfo;

/* Values of the GPS IFD. */
typedef struct ExifGpsInfo {
  uint8_t version_id[4];        /* 0x0000 GPSVersionID */
  char latitude_ref[4];         /* 0x0001 "N" or "S", NUL-terminated */
  uint32_t latitude[6];         /* 0x0002 degrees, minutes, seconds as fractions */
  char longitude_ref[4];        /* 0x0003 "E" or "W" */
  uint32_t longitude[6];        /* 0x0004 */
  uint32_t altitude_ref;        /* 0x0005 0 above, 1 below sea level */
  uint32_t altitude[2];         /* 0x0006 metres as a fraction */
  uint32_t time_stamp[6];       /* 0x0007 hours, minutes, seconds (UTC) */
  char* map_datum;              /* owned: 0x0012 GPSMapDatum, NUL-terminated */
  uint8_t* processing_method;   /* owned: 0x001B bytes as stored, then a NUL */
  char date_stamp[11];          /* 0x001D "YYYY:MM:DD" and a NUL */
} ExifGpsInfo;

/* The Exif values of one JPEG; zero or null until a reader sets them. */
typedef struct ExifInfo {
  char* make;                   /* owned: 0x010F Make */
  char* model;                  /* owned: 0x0110 Model */
  uint32_t orientation;         /* 0x0112 Orientation 1..8; 0 = not present */
  uint32_t x_resolution[2];     /* 0x011A XResolution */
  uint32_t y_resolution[2];     /* 0x011B YResolution */
  uint32_t resolution_unit;     /* 0x0128 ResolutionUnit */
  uint32_t ycbcr_positioning;   /* 0x0213 YCbCrPositioning */
  uint32_t exposure_time[2];    /* 0x829A ExposureTime, seconds */
  uint8_t* exif_version;        /* owned: 0x9000 ExifVersion, 4 bytes, not terminated */
  char* date_time_original;     /* owned: 0x9003, the 20 stored characters and a NUL */
  char* date_time_digitized;    /* owned: 0x9004, as date_time_original */
  uint32_t flash;               /* 0x9209 Flash */
  uint32_t color_space;         /* 0xA001 ColorSpace */
  uint32_t pixel_x_dimension;   /* 0xA002 PixelXDimension */
  uint32_t pixel_y_dimension;   /* 0xA003 PixelYDimension */
  uint32_t exposure_mode;       /* 0xA402 ExposureMode */
  uint32_t white_balance;       /* 0xA403 WhiteBalance */
  uint32_t digital_zoom_ratio[2]; /* 0xA404 DigitalZoomRatio */
  uint32_t focal_length[2];     /* 0x920A FocalLength, millimetres */
  uint32_t iso_speed;           /* 0x8827 ISOSpeedRatings */
  int32_t exposure_bias[2];     /* 0x9204 ExposureBiasValue (APEX) */
  uint32_t f_number[2];         /* 0x829D FNumber */
  int32_t shutter_speed[2];     /* 0x9201 ShutterSpeedValue (APEX) */
  ExifThumbnailInfo thumbnail;  /* the IFD1 thumbnail */
  ExifGpsInfo* gps;             /* owned, or null */
} ExifInfo;

/* One decoded IFD entry. */
typedef struct ExifField {
  uint16_t tag;
  uint16_t type;                /* TIFF type 1..12 */
  uint32_t count;               /* number of values */
  uint32_t size;                /* bytes of the value: count times the type's unit */
  uint32_t value;               /* SHORT, SSHORT, LONG, SLONG, FLOAT with count 1: the
                                   value; otherwise the offset of its bytes in the data */
} ExifField;

/* Records. A create operation returns a record holding the orientation of
 * IFD0, or null (no Exif APP1 segment, TIFF header refused, no memory). */
ZV_API ExifInfo* KIVOJ_CreatExifInfo(struct DecInfo* dec);
/* `buffer` begins with an Exif APP1 segment, marker included. */
ZV_API ExifInfo* KIVOJ_CreatExifInfoUseExifBuffer(const uint8_t* buffer, int32_t size);
/* Frees the record and everything it owns: 1, or 0 for null. */
ZV_API int32_t KIVOJ_DestroyExifInfo(ExifInfo* info);
/* Kept for callers that link to it: does nothing and returns 1. */
ZV_API int32_t KIVOJ_DecodeUncompressThumbnail(void);

/* Readers of TIFF data in memory (`data`, `length` bytes; offsets count from
 * the TIFF header). Each answers the offset of the IFD that follows, or 0. */
ZV_API uint32_t KIVOJ_ReadExifIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                                      int32_t little_endian, ExifInfo* info);
ZV_API uint32_t KIVOJ_ReadGpsIFDInfo(const uint8_t* data, uint32_t offset, uint32_t length,
                                     int32_t little_endian, ExifGpsInfo* gps);

/* The APP1 search and TIFF parse of KIVOJ_CreatExifInfo over a window at the
 * JPEG's first byte, always through a copy of the TIFF data: 1 or 0. */
ZV_API int32_t KIVOJ_GetTiffInfo(struct KIVOJ_StreamWindow* window, ExifInfo* info);
/* TIFF file at the window's read position: 1 when the header is accepted, 0
 * when refused, 201 when the window cannot be filled. Tag 513 found in IFD0
 * or a sub-IFD becomes the record's JPEG offset. `ignored` is not read. */
ZV_API int32_t KIVOJ_ReadTiffInfo(struct DecInfo* dec, struct KIVOJ_StreamWindow* window,
                                  int32_t ignored, uint32_t length, ExifInfo* info);
/* One IFD of a TIFF file at input offset `offset` (0: at the window's read
 * position): the offset of the next IFD, or 0. */
ZV_API uint32_t KIVOJ_ReadTiffIFDInfo(struct DecInfo* dec, struct KIVOJ_StreamWindow* window,
                                      uint32_t offset, uint32_t length, int32_t little_endian,
                                      ExifInfo* info);

/* Frame size of a JPEG in memory from its SOF0 or SOF2 segment: 200 when the
 * start of scan is reached (sizes untouched for other frame types), 201 on
 * any refusal. */
ZV_API int32_t KIVOJ_GetJPEGResolution(const uint8_t* buffer, int32_t size, uint32_t* width,
                                       uint32_t* height);

ZV_EXTERN_C_END

#endif /* ZORVI_KIVOJ_EXIF_H_ */
