/* Probes a JPEG file, decodes it to RGBA8888 and writes the pixels as a PPM.
 *   decode_jpeg in.jpg out.ppm */
#include <stdio.h>
#include <stdlib.h>
#include <zorvi/zorvikivo.h>
#include <zorvi/zorvikivo_decode.h>
#include <zorvi/zorvikivo_probe.h>

/* Parses the header first, because the size it reports determines the pixel buffer that the decode
   fills, and exits with 2 for wrong usage and 1 for a failure. */
int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s in.jpg out.ppm\n", argv[0]), 2;
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, argv[1], 0, 7 /* RGBA8888 */, 0);
  ImageInfo info;
  if (dec == NULL || ZORVIKIVO_Parser(dec, &info) != ZORVIKIVO_IMAGE_JPEG)
    return fprintf(stderr, "%s: not a JPEG (error %d)\n", argv[1], gZORVIKIVO_Error), 1;
  /* Widened before multiplying: 70000 x 70000 would not fit in 32 bits. */
  size_t pixels = (size_t)info.width * info.height;
  unsigned char* rgba = malloc(pixels * 4);
  if (rgba == NULL || ZORVIKIVO_DecodeJPEG(dec, rgba, info.width, info.height) != 1)
    return fprintf(stderr, "%s: decode failed (error %d)\n", argv[1], gZORVIKIVO_Error), 1;
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) return perror(argv[2]), 1;
  fprintf(out, "P6\n%u %u\n255\n", info.width, info.height);
  /* Writes three of every four bytes, as PPM has no alpha. */
  for (size_t i = 0; i < pixels; ++i) fwrite(rgba + 4 * i, 1, 3, out);
  printf("%s: %u x %u decoded to %s\n", argv[1], info.width, info.height, argv[2]);
  free(rgba);
  ZORVIKIVO_DestroyDecInfo(dec);
  /* Closing flushes buffered pixels, so its failure also counts. */
  return fclose(out) == 0 ? 0 : 1;
}
