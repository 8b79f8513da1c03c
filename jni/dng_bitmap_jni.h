// Internal helpers of the DNG binding that copy the plain metadata records
// into Java objects, and the release of a metadata record's heap copies.
#ifndef ZORVI_JNI_DNG_BITMAP_JNI_H_
#define ZORVI_JNI_DNG_BITMAP_JNI_H_

#include <jni.h>

#include "dng/dng_records.h"

namespace zv::jni {

// Sets the metadata object's fields from the record; nothing for a null
// object. The maker note becomes a new byte array; the XMP digest is
// written into the array the field holds when it has room for 16 bytes.
void copyMetadataInfo(JNIEnv* env, jclass unused, jobject metadata,
                      const zv::dng::CPZorviDngMetadata* record);
// Sets the Exif object's 143 fields from the record, in the record's order;
// nothing for a null object. Text becomes new strings, numbers are
// sign-extended, the CFA pattern and unique ID are written into the arrays
// the fields hold when they have room. Missing fields are skipped.
void copyExifInfo(JNIEnv* env, jclass unused, jobject exif, const zv::dng::CPZorviDngExif* record);
// Frees the maker-note and IPTC copies and clears their pointers and
// sizes; returns 0.
int freeCPZorviDngMetadata(zv::dng::CPZorviDngMetadata* record);

}  // namespace zv::jni

#endif  // ZORVI_JNI_DNG_BITMAP_JNI_H_
