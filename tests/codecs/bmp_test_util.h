// Test helpers of the BMP and WBMP decoder tests: a model of the decoded
// picture (the 1:1 and the
// quarter-point values, centring and quarter turns), decode calls over every
// source kind, and ImageMagick as the outside reader and writer.
#ifndef ZORVI_TESTS_CODECS_BMP_TEST_UTIL_H_
#define ZORVI_TESTS_CODECS_BMP_TEST_UTIL_H_

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "tests/codecs/bmp_fixtures.h"
#include "tests/common/buffers.h"
#include "tests/fuzz/decode_fuzz_body.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo.h"
#include "zorvi/zorvikivoi_bmp.h"

extern char** environ;

namespace zv::test::bmp {

using zv::fuzz::ChunkStream;
using zv::test::Bytes;

// A picture, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Rgb at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// The decoded colours of a file's picture (palette entries; 16-bit words
// through RGB565 without bit replication; 24/32-bit bytes).
inline Picture picture_of(const BmpFile& f) {
  Picture p;
  p.width = f.width;
  p.height = f.height;
  for (int y = 0; y < f.height; ++y) {
    const Bytes& r = f.rows[static_cast<size_t>(y)];
    for (int x = 0; x < f.width; ++x) {
      Rgb c;
      if (f.depth <= 8) {
        const int bit = x * f.depth;
        const int idx = (r[bit / 8] >> (8 - f.depth - bit % 8)) & ((1 << f.depth) - 1);
        c = static_cast<size_t>(idx) < f.palette.size() ? f.palette[idx] : Rgb{};
      } else if (f.depth == 16) {
        const uint32_t v = r[2 * x] | (r[2 * x + 1] << 8);
        uint32_t m[3] = {0x7C00, 0x3E0, 0x1F};
        if (!f.masks.empty()) m[0] = f.masks[0], m[1] = f.masks[1], m[2] = f.masks[2];
        // Channel fields widened to 5-6-5, then shifted up.
        auto field = [&](uint32_t mask, int bits565) {
          int shift = 0, width = 0;
          while (((mask >> shift) & 1) == 0) ++shift;
          while ((mask >> (shift + width)) & 1) ++width;
          const uint32_t val = (v & mask) >> shift;
          return static_cast<uint8_t>((val << (bits565 - width)) << (8 - bits565));
        };
        c = {field(m[0], 5), field(m[1], 6), field(m[2], 5)};
      } else {
        const uint8_t* q = r.data() + static_cast<size_t>(x) * (f.depth / 8);
        c = {q[2], q[1], q[0]};
      }
      p.px.push_back(c);
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// Expected output.

inline int pixel_bytes(int32_t format) {
  switch (format) {
    case 0:
      return 2;
    case 1:
    case 6:
      return 3;
    case 5:
    case 7:
    case 8:
      return 4;
    default:
      return 0;
  }
}

inline void store(uint8_t* p, Rgb c, int32_t format) {
  const uint16_t v565 =
      static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
  switch (format) {
    case 0:
      std::memcpy(p, &v565, 2);
      break;
    case 1:
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      break;
    case 5:
      p[0] = 255, p[1] = c.r, p[2] = c.g, p[3] = c.b;
      break;
    case 6:
      p[0] = static_cast<uint8_t>(v565), p[1] = static_cast<uint8_t>(v565 >> 8), p[2] = 255;
      break;
    case 7:
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      break;
    case 8:
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
      break;
    default:
      break;
  }
}

// How four samples make an output value.
enum class Average {
  kSumThenQuarter,  // (a + b + c + d) >> 2 per channel (BMP depths 1 to 24)
  kQuarterThenSum,  // (a >> 2) + ... (BMP depth 32, RLE8 resizes, WBMP)
};

// Row (or column) of sample `which` (0 or 1) of output index t for a
// src -> dst quarter-point shrink.
inline int64_t sample_at(int64_t t, int64_t src, int64_t dst, int which) {
  return (t * src + (which == 0 ? src / 4 : 3 * src / 4)) / dst;
}

// The fitted picture of a shrink: source rows are read in `bottom_up`
// stored order with the first stored row counted as row s0.
inline Picture shrink(const Picture& p, int fw, int fh, Average avg, bool bottom_up) {
  Picture out;
  out.width = fw;
  out.height = fh;
  out.px.resize(static_cast<size_t>(fw) * fh);
  const int64_t s0 = (p.height / 4) / fh;
  for (int t = 0; t < fh; ++t) {
    int rows[2];
    for (int k = 0; k < 2; ++k) {
      const int64_t s = sample_at(t, p.height, fh, k);
      rows[k] = bottom_up ? static_cast<int>(p.height - 1 - (s - s0)) : static_cast<int>(s);
    }
    const int y = bottom_up ? fh - 1 - t : t;
    for (int c = 0; c < fw; ++c) {
      const int cols[2] = {static_cast<int>(sample_at(c, p.width, fw, 0)),
                           static_cast<int>(sample_at(c, p.width, fw, 1))};
      int sr = 0, sg = 0, sb = 0;
      for (int ry : rows) {
        for (int cx : cols) {
          const Rgb v = p.at(cx, ry);
          if (avg == Average::kSumThenQuarter) {
            sr += v.r, sg += v.g, sb += v.b;
          } else {
            sr += v.r >> 2, sg += v.g >> 2, sb += v.b >> 2;
          }
        }
      }
      if (avg == Average::kSumThenQuarter) sr >>= 2, sg >>= 2, sb >>= 2;
      out.px[static_cast<size_t>(y) * fw + c] = {static_cast<uint8_t>(sr), static_cast<uint8_t>(sg),
                                                 static_cast<uint8_t>(sb)};
    }
  }
  return out;
}

// Places a fitted picture in a bw x bh buffer of `format`, centred
// (halving rounding down) and turned clockwise by quarter_turns. With
// `written`, only the pixels it marks.
inline void place(const Picture& f, int quarter_turns, int bw, int bh, int32_t format,
                  std::vector<uint8_t>* buffer, const std::vector<bool>* written = nullptr) {
  const bool turned = quarter_turns & 1;
  const int pw = turned ? f.height : f.width, ph = turned ? f.width : f.height;
  const int top = (bh - ph) / 2, left = (bw - pw) / 2;
  const int bpp = pixel_bytes(format);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      if (written != nullptr && !(*written)[static_cast<size_t>(y) * f.width + x]) continue;
      int bx, by;
      switch (quarter_turns) {
        case 0:
          bx = x, by = y;
          break;
        case 1:
          bx = f.height - 1 - y, by = x;
          break;
        case 2:
          bx = f.width - 1 - x, by = f.height - 1 - y;
          break;
        default:
          bx = y, by = f.width - 1 - x;
          break;
      }
      store(buffer->data() + (static_cast<size_t>(top + by) * bw + left + bx) * bpp, f.at(x, y),
            format);
    }
  }
}

// "first difference at (x, y)" for a buffer of rows of `width` pixels.
inline std::string difference_at(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                 int width, int bpp) {
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t pixel = i / bpp;
      return "first difference at pixel (" + std::to_string(pixel % width) + ", " +
             std::to_string(pixel / width) + ") byte " + std::to_string(i % bpp) + ": got " +
             std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Decoding through every source kind.

enum class Source { kMemory, kPath, kFile, kStream };
inline const char* source_name(Source s) {
  switch (s) {
    case Source::kMemory:
      return "memory";
    case Source::kPath:
      return "path";
    case Source::kFile:
      return "FILE";
    default:
      return "stream";
  }
}

// A temporary file, removed with the object.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes, const char* suffix = ".bin") {
    const char* dir = getenv("TMPDIR");
    std::string tmpl =
        std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zv_bmp_XXXXXX" + suffix;
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
    if (fd >= 0) {
      path_ = name.data();
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Decoded {
  int32_t result = -1;
  int32_t out_width = 0, out_height = 0;  // the record's output size afterwards
  std::vector<uint8_t> pixels;            // the buffer (its fill where nothing was written)
  std::string damage;                     // writes outside the buffer
};

constexpr uint8_t kFill = 0x5A;

// Decodes `file` into a buffer of buffer_pixels pixels of `format` (filled
// with kFill) through a source of the given kind. `declared_size` (when >= 0)
// is the size a FILE or stream source is told.
inline Decoded decode(bool wbmp, const Bytes& file, int32_t format, uint32_t options, int32_t width,
                      int32_t height, size_t buffer_pixels, Source source = Source::kMemory,
                      int32_t stream_chunk = 0, int32_t declared_size = -1) {
  Decoded d;
  const int bpp = format == 2 ? 1 : (pixel_bytes(format) == 0 ? 4 : pixel_bytes(format));
  GuardedBuffer out(buffer_pixels * bpp, kFill);
  Bytes input(file);  // exact size: reads past it leave the allocation
  const int32_t n = declared_size >= 0 ? declared_size : static_cast<int32_t>(input.size());
  TempFile tmp(input);
  FILE* fp = nullptr;
  ChunkStream stream{input.data(), static_cast<int32_t>(input.size()), 0, stream_chunk};
  DecInfo* dec = nullptr;
  switch (source) {
    case Source::kMemory:
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, input.data(), n, format, options);
      break;
    case Source::kPath:
      dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, const_cast<char*>(tmp.path().c_str()), 0,
                                    format, options);
      break;
    case Source::kFile:
      fp = std::fopen(tmp.path().c_str(), "rb");
      if (fp != nullptr) dec = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_FILE, fp, n, format, options);
      break;
    case Source::kStream:
      dec = ZORVIKIVO_CreateDecInfoWithStream(&stream, n, ChunkStream::read, ChunkStream::skip,
                                              ChunkStream::rewind, format, options);
      break;
  }
  if (dec == nullptr) {
    d.damage = "no record";
  } else {
    d.result = wbmp ? ZORVIKIVOI_DecodeWBMP(dec, out.data(), width, height)
                    : ZORVIKIVOI_DecodeBMP(dec, out.data(), width, height);
    d.out_width = dec->output_width;
    d.out_height = dec->output_height;
    ZORVIKIVO_DestroyDecInfo(dec);
  }
  if (fp != nullptr) std::fclose(fp);
  d.pixels = out.contents();
  if (d.damage.empty()) d.damage = out.damage();
  return d;
}

// A request and what it should give.
struct Request {
  const char* name;
  uint32_t options;
  int w, h;    // requested size
  int bw, bh;  // the buffer it means
  int fw, fh;  // fitted size
};

// Decodes the BMP `file` for the request and checks the fitted size and
// the buffer: `fitted` placed as the options say, the rest untouched.
inline void expect_placed(const Bytes& file, int32_t format, const Request& r,
                          const Picture& fitted) {
  const Decoded d =
      decode(false, file, format, r.options, r.w, r.h, static_cast<size_t>(r.bw) * r.bh);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.damage, "");
  EXPECT_EQ(d.out_width, r.fw);
  EXPECT_EQ(d.out_height, r.fh);
  std::vector<uint8_t> want(d.pixels.size(), kFill);
  place(fitted, static_cast<int>((r.options >> 2) & 3), r.bw, r.bh, format, &want);
  EXPECT_EQ(difference_at(d.pixels, want, r.bw, pixel_bytes(format)), "");
}

// ---------------------------------------------------------------------------
// ImageMagick.

// Runs ImageMagick's `convert` with the arguments (no shell); true when it
// exited with 0.
inline bool run_convert(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "convert";
  argv.push_back(prog.data());
  std::vector<std::string> copy(args);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, "convert", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool have_imagemagick() {
  static const bool have = run_convert({"-version"});
  return have;
}

inline Bytes read_file(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return b;
}

// A binary PPM of the picture.
inline Bytes ppm_of(const Picture& p) {
  const std::string head =
      "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  Bytes b(head.begin(), head.end());
  for (const Rgb& c : p.px) {
    b.push_back(c.r);
    b.push_back(c.g);
    b.push_back(c.b);
  }
  return b;
}

// ImageMagick writes `picture` through `args` (options before the output)
// into "<coder>:" and returns the file; empty on failure.
inline Bytes imagemagick_write(const Picture& picture, const std::vector<std::string>& args,
                               const std::string& coder, const char* suffix = ".bmp") {
  TempFile in(ppm_of(picture), ".ppm");
  TempFile out(Bytes{}, suffix);
  std::vector<std::string> a = {in.path()};
  a.insert(a.end(), args.begin(), args.end());
  a.push_back(coder + ":" + out.path());
  if (!run_convert(a)) return {};
  return read_file(out.path());
}

// ImageMagick's decode of a file as 8-bit RGB, rows from the top.
inline Picture imagemagick_read(const Bytes& file, const std::string& coder, int width,
                                int height) {
  TempFile in(file, ".img");
  TempFile out(Bytes{}, ".rgb");
  Picture p;
  if (!run_convert({coder + ":" + in.path(), "-depth", "8", "rgb:" + out.path()})) return p;
  const Bytes raw = read_file(out.path());
  if (raw.size() != static_cast<size_t>(width) * height * 3) return p;
  p.width = width;
  p.height = height;
  for (size_t i = 0; i < raw.size(); i += 3) p.px.push_back({raw[i], raw[i + 1], raw[i + 2]});
  return p;
}

// Test picture with smooth and sharp content.
inline Picture test_picture(int w, int h, uint32_t seed = 1) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.px.push_back({static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)),
                      static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)), mix(seed + y * w + x)});
    }
  }
  return p;
}

}  // namespace zv::test::bmp

#endif  // ZORVI_TESTS_CODECS_BMP_TEST_UTIL_H_
