// The factory's C declarations against the headers javac -h writes for its
// Java class: a parameter or result that differs is a compile error here
// (two extern "C" functions of one name).
#include "com_zorvisoft_images_ZorviBitmapFactory.h"
#include "zorvi/zorvi_bitmap_factory.h"
