/* Exif APP1 segment of the JPEG encoder.
 *
 * An encode whose JpegEncParam carries an ExifInfo record gets an APP1
 * segment after APP0: "Exif", two zero bytes, a little-endian TIFF body
 * (IFD0, the Exif IFD, the GPS IFD when the record has one, IFD1 when it
 * carries a thumbnail) and the thumbnail's JPEG bytes. Only fields that are
 * set are written; WhiteBalance always is. DateTime holds the local time of
 * the encode, written when the record's capture time is set.
 *
 * A segment longer than its 16-bit length field can say loses its
 * thumbnail; when it is still too long no segment is written.
 *
 * The entry writers below are what __ivo_CreateExif is made of; offsets in
 * `value_offset` count from the body's first byte and move past the bytes a
 * writer puts in the value area. */
#ifndef ZORVI_ZORVIKIVO_EXIF_WRITE_H_
#define ZORVI_ZORVIKIVO_EXIF_WRITE_H_

#include <stdint.h>

#include "zorvi/kivoj_exif.h"
#include "zorvi/zorvikivo_encode.h"
#include "zorvi/zv_export.h"

ZV_EXTERN_C_BEGIN

/* Writes the segment at the sink's position; nothing without a record. */
ZV_API void __ivo_jpeg_enc_write_app1_marker(JEInfo* state);
/* Builds the TIFF body at `destination`; returns its length in bytes. The
 * destination must hold that many bytes. */
ZV_API uint32_t __ivo_CreateExif(uint8_t* destination, const ExifInfo* exif);

ZV_API void __ivo_WriteSHORT_LE(uint8_t* place, uint16_t value);
ZV_API void __ivo_WriteLONG_LE(uint8_t* place, uint32_t value);
ZV_API void __ivo_WriteRATIONAL(uint8_t* place, uint32_t numerator, uint32_t denominator);

/* Each writes one 12-byte entry at `entry` and returns the next entry. */
ZV_API uint8_t* __ivo_WriteSHORTTag(uint8_t* body, uint8_t* entry, uint16_t tag, uint16_t value);
ZV_API uint8_t* __ivo_WriteLONGTag(uint8_t* body, uint8_t* entry, uint16_t tag, uint32_t value);
ZV_API uint8_t* __ivo_WriteRATIONALTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                       uint16_t tag, uint32_t numerator, uint32_t denominator);
/* Count = length + 1; the text and its NUL always go to the value area,
 * and a count of 4 or less is also stored in the entry. Null: count 0. */
ZV_API uint8_t* __ivo_WriteASCIITag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                    uint16_t tag, const char* text);
/* More than 4 bytes go to the value area, fewer are stored in the entry. */
ZV_API uint8_t* __ivo_WriteBYTESTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                    uint16_t tag, const uint8_t* bytes, uint32_t count);
ZV_API uint8_t* __ivo_WriteUNDEFINEDTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                        uint16_t tag, const uint8_t* bytes, uint32_t count);
/* `count` rationals (1 or 3) from `rationals` (numerator, denominator pairs). */
ZV_API uint8_t* __ivo_WriteGPSInfoTag(uint8_t* body, uint8_t* entry, uint32_t* value_offset,
                                      uint16_t tag, const uint32_t* rationals, uint32_t count);

/* Length + 1; 1 for null. */
ZV_API uint32_t __ivo_GetStringSize(const char* text);
ZV_API void __ivo_WriteASCII(uint8_t* destination, const char* source, uint32_t n);
ZV_API void __ivo_WriteUNDEFINED(uint8_t* destination, const uint8_t* source, uint32_t n);
/* Copies the text and its NUL; returns length + 1. */
ZV_API uint32_t __ivo_WriteASCII_String(uint8_t* destination, const char* text);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVIKIVO_EXIF_WRITE_H_ */
