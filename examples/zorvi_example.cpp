// Example of the public API: opens an image file (a tiny BMP made here when no
// file is named) as a path and as memory, and prints what it can read.
//   zorvi_example [image-file]
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivo_probe.h"

namespace {

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 2x2 24-bit BMP: red, green / blue, white, rows bottom-up, padded to 4 bytes.
std::vector<uint8_t> make_bmp() {
  const uint8_t rows[2][8] = {{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0},  // bottom: blue, white
                              {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}};       // top: red, green
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  put_le(b, 14 + 40 + sizeof(rows), 4);  // file size
  put_le(b, 0, 4);                       // reserved
  put_le(b, 14 + 40, 4);                 // pixel data offset
  put_le(b, 40, 4);                      // info header size
  put_le(b, 2, 4);                       // width
  put_le(b, 2, 4);                       // height
  put_le(b, 1, 2);                       // planes
  put_le(b, 24, 2);                      // bits per pixel
  put_le(b, 0, 4);                       // no compression
  put_le(b, sizeof(rows), 4);            // image size
  put_le(b, 2835, 4);                    // 72 dpi
  put_le(b, 2835, 4);
  put_le(b, 0, 4);                       // palette colours
  put_le(b, 0, 4);                       // important colours
  for (const auto& row : rows) b.insert(b.end(), row, row + 8);
  return b;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.insert(out.end(), chunk, chunk + n);
  fclose(f);
  return true;
}

const char* kind_name(uint32_t kind) {
  switch (kind) {
    case ZORVIKIVO_IO_PATH: return "path";
    case ZORVIKIVO_IO_MEMORY: return "memory";
    case ZORVIKIVO_IO_FILE: return "caller FILE";
    case ZORVIKIVO_IO_STREAM: return "callbacks";
    case ZORVIKIVO_IO_OWNED_MEMORY: return "owned memory";
    default: return "unknown";
  }
}

void show_source(const char* label, uint32_t kind, void* source, int32_t size) {
  IoSource* io = ZORVIKIVO_Open_IO(kind, source, size);
  if (io == nullptr) {
    printf("%s: cannot open (error %d)\n", label, gZORVIKIVO_Error);
    return;
  }
  uint8_t head[16];
  int32_t n = ZORVIKIVO_Read_IO(io, head, sizeof(head));
  printf("%s: kind %u (%s), size %d, first bytes", label, io->kind, kind_name(io->kind),
         io->size);
  for (int32_t i = 0; i < n; ++i) printf(" %02x", head[i]);
  printf("\n");
  ZORVIKIVO_Close_IO(io);
}

void show_dec_info(const char* label, uint32_t kind, void* source, int32_t size) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(kind, source, size, /*output_format=*/7, /*options=*/0);
  if (dec == nullptr) {
    printf("%s: decode-info not created (error %d)\n", label, gZORVIKIVO_Error);
    return;
  }
  printf("%s: decode-info created (error %d)\n", label, gZORVIKIVO_Error);
  ZORVIKIVO_DestroyDecInfo(dec);
}

const char* type_name(ImageTypeCode type) {
  switch (type) {
    case ZORVIKIVO_IMAGE_JPEG: return "JPEG";
    case ZORVIKIVO_IMAGE_BMP: return "BMP";
    case ZORVIKIVO_IMAGE_PNG: return "PNG";
    case ZORVIKIVO_IMAGE_GIF: return "GIF";
    case ZORVIKIVO_IMAGE_WBMP: return "WBMP";
    case ZORVIKIVO_IMAGE_ANIMATED_GIF: return "animated GIF";
    default: return "not recognised";
  }
}

void show_probe(const char* label, uint32_t kind, void* source, int32_t size) {
  DecInfo* dec = ZORVIKIVO_CreateDecInfo(kind, source, size, /*output_format=*/7, /*options=*/0);
  if (dec == nullptr) return;
  ImageInfo info;
  const ImageTypeCode type = ZORVIKIVO_Parser(dec, &info);
  printf("%s probe: type %d (%s), width %u, height %u (error %d)\n", label, type,
         type_name(type), info.width, info.height, gZORVIKIVO_Error);
  ZORVIKIVO_DestroyDecInfo(dec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string made_dir;
  if (argc > 1) {
    path = argv[1];
  } else {
    char tmpl[] = "/tmp/zorvi-example-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    made_dir = tmpl;
    path = made_dir + "/sample.bmp";
    std::vector<uint8_t> bmp = make_bmp();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size()) {
      perror("writing the sample");
      if (f != nullptr) fclose(f);
      return 1;
    }
    fclose(f);
    printf("sample: %s (%zu bytes, a 2x2 BMP made here)\n", path.c_str(), bmp.size());
  }

  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) {
    printf("%s: cannot read\n", path.c_str());
    return 1;
  }
  show_source("path source", ZORVIKIVO_IO_PATH, &path[0], 0);
  show_dec_info("path", ZORVIKIVO_IO_PATH, &path[0], 0);
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    printf("memory source: file too large for a memory source\n");
  } else {
    const auto size = static_cast<int32_t>(bytes.size());
    show_source("memory source", ZORVIKIVO_IO_MEMORY, bytes.data(), size);
    show_dec_info("memory", ZORVIKIVO_IO_MEMORY, bytes.data(), size);
    show_probe("memory", ZORVIKIVO_IO_MEMORY, bytes.data(), size);
  }
  show_probe("path", ZORVIKIVO_IO_PATH, &path[0], 0);

  if (!made_dir.empty()) {
    unlink(path.c_str());
    rmdir(made_dir.c_str());
  }
  return 0;
}
