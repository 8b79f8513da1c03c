// The legacy region decoder's C declarations against the headers javac -h
// writes for its Java class and for the factory's recycleNativeBuffer.
#include "com_zorvisoft_images_ZorviBitmapFactory.h"
#include "com_zorvisoft_images_ZorviBitmapRegionDecoderNative.h"
#include "zorvi/zorvi_bitmap_region_decoder.h"
