/* DNG entry points: size queries, whole and region decodes, previews and
 * metadata records over a DNG buffer or file. Each call makes its own
 * decoder and returns an integer result; no exception leaves these
 * functions. The parameter block and the metadata records are laid out in
 * dng/dng_dec_info.h and dng/dng_records.h; C callers see them as opaque. */
#ifndef ZORVI_ZORVI_DNG_H_
#define ZORVI_ZORVI_DNG_H_

#include "zorvi/zv_export.h"

#ifdef __cplusplus
namespace zv {
namespace dng {
struct decInfo;
struct CPZorviDngMetadata;
struct CPZorviDngExif;
class ZorviDngDecoder;
}  // namespace dng
}  // namespace zv
typedef zv::dng::decInfo ZvDngDecInfo;
typedef zv::dng::CPZorviDngMetadata ZvDngMetadataRecord;
typedef zv::dng::CPZorviDngExif ZvDngExifRecord;
typedef zv::dng::ZorviDngDecoder ZvDngDecoder;
#else
typedef struct decInfo ZvDngDecInfo;
typedef struct CPZorviDngMetadata ZvDngMetadataRecord;
typedef struct CPZorviDngExif ZvDngExifRecord;
typedef struct ZorviDngDecoder ZvDngDecoder;
#endif

ZV_EXTERN_C_BEGIN

/* Results: 1 success; 0 (size queries, metadata) when the input is no usable
 * DNG; -1 when a decode or a preview size query fails or is cancelled;
 * -10000 for an empty input or a failed allocation; otherwise a negative DNG
 * error code (-9994 damaged file, -9995 memory, -9985 unsupported version,
 * -9983 warp opcode in a region decode). */

ZV_API int parseMetadata(char* buffer, unsigned length, ZvDngMetadataRecord* metadata, ZvDngExifRecord* exif,
                         ZvDngExifRecord* exif2);
ZV_API int parseExifInfo(char* buffer, unsigned length, ZvDngExifRecord* exif);
/* 1 when the file holds an XMP packet; its file offset and byte count are
 * written whenever the parse succeeds (0 without a packet). */
ZV_API int parseXMPBuffer(char* buffer, unsigned length, long long* xmpOffset, int* xmpLength,
                          ZvDngExifRecord* exif);

ZV_API int parseDNGImageBuffer(char* buffer, unsigned length, ZvDngDecInfo* info);
ZV_API int parseDNGImage(const char* path, ZvDngDecInfo* info);
ZV_API int decodeDNGImageBuffer(char* buffer, unsigned length, unsigned char* out, ZvDngDecInfo* info);
ZV_API int decodeDNGImage(const char* path, unsigned char* out, ZvDngDecInfo* info);

/* Region decoding. The region parse keeps its decoder (with the whole raw
 * image) in info->handle until finalizeHandle; a warp opcode in the main
 * image refuses it with -9983, any other failure gives -8. A region decode
 * reads the same bytes again and returns 1, or -1 when it decoded nothing
 * (cancelled, empty rectangle), or an error code. */
ZV_API int parseDNGImageBuffer_for_RD(char* buffer, unsigned length, ZvDngDecInfo* info);
ZV_API int parseDNGImageFile_for_RD(const char* path, ZvDngDecInfo* info);
ZV_API int decodeDNGImageBuffer_for_RD(char* buffer, unsigned length, unsigned char* out, ZvDngDecInfo* info);
ZV_API int decodeDNGImageFile_for_RD(const char* path, unsigned char* out, ZvDngDecInfo* info);
/* Releases the kept decoder of info->handle and clears the handle; a handle
 * that is not a live kept decoder is ignored. Returns 0. */
ZV_API int finalizeHandle(ZvDngDecInfo* info);
/* Makes every later region decode of the kept decoder stop at once; 1, or 0
 * when info->handle is not a live kept decoder. */
ZV_API int cancelDecoding_for_RD(ZvDngDecInfo* info);
/* Destroys a decoder given directly (a live kept decoder); returns 0. */
ZV_API int ZDNG_recycle(ZvDngDecoder* decoder);

/* Previews: the size of the first preview (1 when both sides are non-zero,
 * else -1; 0 x 0 written on failure), and its decode into out, RGBA of
 * width x height. */
ZV_API int parseDNGPreviewImageBuffer(char* buffer, unsigned length, unsigned* width, unsigned* height);
ZV_API int decodeDNGPreviewImageBuffer(char* buffer, unsigned length, unsigned char* out, unsigned width,
                                       unsigned height);
ZV_API int parseDNGPreviewImageBuffer2(char* buffer, unsigned length, unsigned* width, unsigned* height);
ZV_API int parseDNGPreviewImageBuffer_FileName(const char* path, unsigned* width, unsigned* height);
ZV_API int decodeDNGPreviewImageBuffer2(char* buffer, unsigned length, unsigned char* out, unsigned width,
                                        unsigned height);
ZV_API int decodeDNGPreviewImageBuffer_FileName(const char* path, unsigned char* out, unsigned width,
                                                unsigned height);

ZV_EXTERN_C_END

#endif /* ZORVI_ZORVI_DNG_H_ */
