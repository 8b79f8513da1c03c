// Image type detection and header probes: a corpus made at test time probed
// through every source kind against libjpeg-turbo, libpng and giflib; the size
// limits; truncation at every byte; the signature table; the JPEG segment
// rules (profiles, malformed frames); GIF durations; WBMP and BMP headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "frame/errors.h"
#include "frame/image_probe.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "platform/log_capture.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using zv::test::TempDir;

// ---- libjpeg-turbo header oracle ----

struct JpegFacts {
  // These defaults are also the result of a failed read: ok stays false and the numbers stay zero.
  bool ok = false;
  uint32_t width = 0, height = 0;
  bool progressive = false;
  uint32_t restart_interval = 0;
  int max_h = 0, max_v = 0, components = 0;
};

// pub must stay the first member: the library keeps a pointer to it, and jpeg_err_exit casts that
// pointer back to the whole record.
struct JpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The library's own handler ends the process. Jumping back to the setjmp in read_jpeg_facts turns
// a broken stream into an ordinary failed result.
void jpeg_err_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1);
}

JpegFacts read_jpeg_facts(const Bytes& jpeg) {
  JpegFacts f;
  jpeg_decompress_struct cinfo;
  JpegErr err;
  // jpeg_std_error fills in all the handlers, so the replacement of error_exit has to follow it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_err_exit;
  // The jump target is set before the first library call that can raise an error; a jump to an
  // unset buffer would be undefined.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return f;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // Reading the header runs up to the first scan, so a restart interval and the sampling maxima
  // are known without decoding pixels. TRUE makes a stream with tables but no image an error.
  jpeg_read_header(&cinfo, TRUE);
  f.ok = true;
  f.width = cinfo.image_width;
  f.height = cinfo.image_height;
  f.progressive = cinfo.progressive_mode != 0;
  f.restart_interval = cinfo.restart_interval;
  f.max_h = cinfo.max_h_samp_factor;
  f.max_v = cinfo.max_v_samp_factor;
  f.components = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  return f;
}

// ---- inputs through every source kind ----

enum class Kind { kPath, kMemory, kFile, kFileUnsized, kCallbacks, kCallbacksShortReads };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kPath: return "path";
    case Kind::kMemory: return "memory";
    case Kind::kFile: return "FILE";
    case Kind::kFileUnsized: return "FILE of size 0";
    case Kind::kCallbacks: return "callbacks";
    case Kind::kCallbacksShortReads: return "callbacks reading 7 bytes at a time";
  }
  return "?";
}

constexpr Kind kAllKinds[] = {Kind::kPath,      Kind::kMemory,    Kind::kFile,
                              Kind::kFileUnsized, Kind::kCallbacks, Kind::kCallbacksShortReads};

// A callback stream that delivers `data` but may declare another size.
struct Stream {
  // The bytes are borrowed, and size is their real count. A size declared to the decoder is passed
  // separately and may be larger.
  const uint8_t* data;
  int32_t size;
  int32_t pos = 0;
  int32_t max_read = INT32_MAX;

  // Delivers the smallest of the request, the bytes left and the per-call cap, and 0 at the end.
  // With 20 bytes, position 14, a cap of 7 and a request for 16, it returns 6.
  static int32_t read(void* h, void* dst, int32_t count) {
    auto* s = static_cast<Stream*>(h);
    const int32_t n = std::min({count, s->size - s->pos, s->max_read});
    if (n <= 0) return 0;
    std::memcpy(dst, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
  }
  // Returns the new position, not the distance moved, and stops at the end: from 5, skipping 100
  // in a stream of 20 gives 20.
  static int32_t skip(void* h, void*, int32_t count) {
    auto* s = static_cast<Stream*>(h);
    // The sum is taken in 64 bits because position plus count could overflow an int32_t before the
    // clamp applies.
    s->pos = static_cast<int32_t>(std::min<int64_t>(int64_t{s->pos} + count, s->size));
    return s->pos;
  }
  static int32_t rewind(void* h, void*, int32_t) {
    static_cast<Stream*>(h)->pos = 0;
    return 0;
  }
};

// A decode-info record over `data`. Memory inputs live in a block of exactly
// their size, so that the sanitizers see any read past the end.
class Input {
 public:
  // A negative declared_size means the real size. A larger one makes the record expect more than a
  // callback stream delivers, which is how a cut-off file is imitated. The block has at least one
  // byte even for empty data.
  Input(Kind kind, const Bytes& data, int32_t declared_size = -1)
      : copy_(new uint8_t[data.empty() ? 1 : data.size()]),
        stream_{copy_.get(), static_cast<int32_t>(data.size())} {
    if (!data.empty()) std::memcpy(copy_.get(), data.data(), data.size());
    const int32_t size = declared_size >= 0 ? declared_size : static_cast<int32_t>(data.size());
    switch (kind) {
      case Kind::kPath:
        path_ = dir_.emplace().write("input", data);
        // The path is held in a member, so the pointer handed over stays valid as long as the
        // record exists. No size is given for this kind.
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, path_.data(), 0, 7, 0);
        break;
      case Kind::kMemory:
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, copy_.get(), size, 7, 0);
        break;
      case Kind::kFile:
      case Kind::kFileUnsized:
        path_ = dir_.emplace().write("input", data);
        file_ = std::fopen(path_.c_str(), "rb");
        // The unsized variant passes 0 for a file that does have content, so the probes must
        // manage without a known length.
        dec_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_FILE, file_,
                                       kind == Kind::kFile ? size : 0, 7, 0);
        break;
      case Kind::kCallbacksShortReads:
        // The cap is set before the record is created, so even the first read through the
        // callbacks is short.
        stream_.max_read = 7;
        [[fallthrough]];
      case Kind::kCallbacks:
        dec_ = ZORVIKIVO_CreateDecInfoWithStream(&stream_, size, Stream::read, Stream::skip,
                                                 Stream::rewind, 7, 0);
        break;
    }
  }
  // The record goes first, while its FILE is still open; the memory block and the stream are
  // members and are released only after this body has run.
  ~Input() {
    if (dec_ != nullptr) ZORVIKIVO_DestroyDecInfo(dec_);
    if (file_ != nullptr) std::fclose(file_);
  }
  // Copies are forbidden because the record holds the address of stream_, which in turn points
  // into copy_.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  DecInfo* dec() const { return dec_; }

 private:
  // copy_ must be declared before stream_: members are initialised in declaration order, and
  // stream_ takes its pointer from copy_.
  std::unique_ptr<uint8_t[]> copy_;
  Stream stream_;
  std::optional<TempDir> dir_;  // only the path and FILE kinds write a file
  std::string path_;
  FILE* file_ = nullptr;
  DecInfo* dec_ = nullptr;
};

// ---- fixtures ----

struct Fixture {
  std::string name;
  Bytes data;
  ImageTypeCode type;
};

// Sampling lists one {h, v} pair per component, and an empty list leaves the choice to the
// encoder. The restart spacing can be given as an interval or in rows.
Bytes jpeg_of(int w, int h, JpegColor color, std::vector<std::pair<int, int>> sampling = {},
              bool progressive = false, int restart = 0, int restart_rows = 0) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color = color;
  spec.sampling = std::move(sampling);
  spec.progressive = progressive;
  spec.restart_interval = restart;
  spec.restart_in_rows = restart_rows;
  return zv::test::encode_jpeg(spec);
}

// One entry in delays stands for one image, so the length of the list sets the frame count. Delays
// are in hundredths of a second: 5 becomes 50 in the duration tests.
zv::test::GifSpec gif_spec(int w, int h, std::vector<int> delays) {
  zv::test::GifSpec s;
  s.width = w;
  s.height = h;
  s.delays = std::move(delays);
  return s;
}

// Declared ahead of its definition because corpus() builds its long-segment fixture with it.
Bytes with_segment_after_soi(const Bytes& jpeg, uint8_t marker, const Bytes& payload);

// The type codes are 1 for JPEG, 2 for BMP, 3 for PNG, 4 for a GIF with one image, 5 for WBMP and
// 6 for a GIF with several images.
std::vector<Fixture> corpus() {
  std::vector<Fixture> c;
  c.push_back({"jpeg 4:2:0", jpeg_of(33, 17, JpegColor::kYCbCr), 1});
  // The first pair belongs to luma. Relative to 1x1 chroma, {1, 1} gives 4:4:4, {2, 1} gives
  // 4:2:2, {1, 2} gives 4:4:0 and {4, 1} gives 4:1:1.
  c.push_back({"jpeg 4:4:4", jpeg_of(20, 9, JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}}), 1});
  c.push_back({"jpeg 4:2:2", jpeg_of(41, 30, JpegColor::kYCbCr, {{2, 1}, {1, 1}, {1, 1}}), 1});
  c.push_back({"jpeg 4:4:0", jpeg_of(16, 40, JpegColor::kYCbCr, {{1, 2}, {1, 1}, {1, 1}}), 1});
  c.push_back({"jpeg 4:1:1", jpeg_of(70, 8, JpegColor::kYCbCr, {{4, 1}, {1, 1}, {1, 1}}), 1});
  c.push_back({"jpeg gray", jpeg_of(13, 11, JpegColor::kGray), 1});
  c.push_back({"jpeg cmyk", jpeg_of(24, 24, JpegColor::kCMYK), 1});
  c.push_back({"jpeg progressive", jpeg_of(45, 31, JpegColor::kYCbCr, {}, true), 1});
  c.push_back({"jpeg progressive gray", jpeg_of(9, 70, JpegColor::kGray, {}, true), 1});
  c.push_back({"jpeg restart 3", jpeg_of(64, 48, JpegColor::kYCbCr, {}, false, 3), 1});
  // One restart per row is stored as a count of MCUs: with 16-pixel MCUs a width of 50 needs 4, so
  // the header should report an interval of 4.
  c.push_back({"jpeg restart per row", jpeg_of(50, 50, JpegColor::kYCbCr, {}, false, 0, 1), 1});
  // Segments longer than the 16 KiB window: the walk moves the source itself.
  c.push_back({"jpeg after 40 KB of APP1",
               with_segment_after_soi(with_segment_after_soi(jpeg_of(19, 21, JpegColor::kYCbCr),
                                                             0xE1, Bytes(40000, 0xFF)),
                                      0xED, Bytes(20000, 0x00)),
               1});
  c.push_back({"png plain", zv::test::make_png(37, 23, false), 3});
  c.push_back({"png interlaced", zv::test::make_png(37, 23, true), 3});
  c.push_back({"png gray interlaced", zv::test::make_png(5, 300, true, zv::test::PngColor::kGray), 3});
  c.push_back({"png palette", zv::test::make_png(64, 3, false, zv::test::PngColor::kPalette), 3});
  c.push_back({"gif 1 frame", zv::test::make_gif(gif_spec(31, 17, {-1})), 4});
  {
    // The same spec is changed step by step for the next two fixtures, so the comment, the loop
    // extension and, later, the local palettes carry over.
    zv::test::GifSpec s = gif_spec(40, 25, {10, 0, 7});
    s.comment = true;
    s.netscape_loop = true;
    c.push_back({"gif 3 frames", zv::test::make_gif(s), 6});
    s.global_palette = false;
    c.push_back({"gif 3 frames local palettes", zv::test::make_gif(s), 6});
    s.width = 160;
    s.height = 120;
    c.push_back({"gif 3 frames over several windows", zv::test::make_gif(s), 6});
  }
  c.push_back({"bmp core header", zv::test::make_bmp(19, 7, 12, false), 2});
  c.push_back({"bmp info header", zv::test::make_bmp(21, 5, 40, false), 2});
  c.push_back({"bmp info header top-down", zv::test::make_bmp(8, 13, 40, true), 2});
  // A width of 200 exceeds 7 bits and takes two bytes, while the 5x7 fixture needs one byte per
  // side.
  c.push_back({"wbmp", zv::test::make_wbmp(200, 3), 5});
  c.push_back({"wbmp small", zv::test::make_wbmp(5, 7), 5});
  return c;
}

// What the oracle of each format says about a fixture.
struct Expected {
  uint32_t width = 0, height = 0;
  uint32_t valid = 1;  // GIF: image count
  uint32_t progressive = 0, restart = 0, max_h = 0, max_v = 0, components = 0;
};

// Derives the expected values without calling the probes under test, either through a reference
// library or by reading the bytes directly. A failed oracle is itself reported as a test failure.
Expected expected_of(const Fixture& f) {
  Expected e;
  switch (f.type) {
    case 1: {
      JpegFacts j = read_jpeg_facts(f.data);
      EXPECT_TRUE(j.ok);
      e.width = j.width;
      e.height = j.height;
      e.progressive = j.progressive;
      e.restart = j.restart_interval;
      // Only sequential frames report their components and sampling.
      if (!j.progressive) {
        e.max_h = static_cast<uint32_t>(j.max_h);
        e.max_v = static_cast<uint32_t>(j.max_v);
        e.components = static_cast<uint32_t>(j.components);
      }
      break;
    }
    case 3: {
      zv::test::PngHeader p = zv::test::read_png_header(f.data);
      EXPECT_TRUE(p.ok);
      e.width = p.width;
      e.height = p.height;
      // The probes report PNG interlacing in the field that JPEG uses for progressive mode.
      e.progressive = static_cast<uint32_t>(p.interlace);
      break;
    }
    case 4:
    case 6: {
      // The logical screen as written; giflib confirms it where available.
      e.width = f.data[6] | (f.data[7] << 8);
      e.height = f.data[8] | (f.data[9] << 8);
      // The type 6 fixtures passed here all have three images, so the count is fixed; one with
      // another number of images would need a change here.
      e.valid = f.type == 4 ? 1 : 3;
      zv::test::GifFacts g = zv::test::read_gif(f.data);
      // Without giflib the values read from the bytes stand alone and the cross-check is skipped.
      if (zv::test::have_giflib()) {
        EXPECT_TRUE(g.ok);
        EXPECT_EQ(static_cast<uint32_t>(g.width), e.width);
        EXPECT_EQ(static_cast<uint32_t>(g.height), e.height);
        EXPECT_EQ(static_cast<uint32_t>(g.image_count), e.valid);
      }
      break;
    }
    case 2: {
      // Byte 14 starts the header size. A 12-byte core header stores 16-bit sides at 18 and 20,
      // the longer headers 32-bit sides at 18 and 22.
      const bool core = f.data[14] == 12;
      // Assembles a little-endian value from its highest byte down and returns its magnitude. A
      // top-down height of -13 is stored as 0xFFFFFFF3, read as a negative number and returned as
      // 13.
      auto le = [&](size_t at, int bytes) {
        int64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | f.data[at + static_cast<size_t>(i)];
        if (bytes == 4 && v >= 0x80000000LL) v -= 0x100000000LL;
        return static_cast<uint32_t>(v < 0 ? -v : v);
      };
      e.width = le(18, core ? 2 : 4);
      e.height = le(core ? 20 : 22, core ? 2 : 4);
      break;
    }
    case 5: {
      size_t at = 2;
      // Decodes seven bits per byte while the high bit is set: 0x81 0x48 gives 1, then 1 * 128 +
      // 72 = 200. The offset is shared between calls, so the second call continues with the
      // height.
      auto next = [&]() {
        uint32_t v = 0;
        uint8_t b;
        do {
          b = f.data[at++];
          v = (v << 7) | (b & 0x7F);
        } while (b & 0x80);
        return v;
      };
      e.width = next();
      e.height = next();
      break;
    }
  }
  return e;
}

// The probes are run one after another on the same record, so the test also shows that each starts
// again from the beginning of the input and not where the last one stopped.
TEST(Probe, CorpusAgreesWithOraclesThroughEverySourceKind) {
  for (const Fixture& f : corpus()) {
    const Expected e = expected_of(f);
    for (Kind kind : kAllKinds) {
      SCOPED_TRACE(f.name + " through " + kind_name(kind));
      Input in(kind, f.data);
      ASSERT_NE(in.dec(), nullptr);
      ImageInfo info;
      // The fill byte exposes fields that the parser leaves unwritten; a checked zero has to be
      // stored by the parser.
      std::memset(&info, 0xEE, sizeof(info));
      EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), f.type);
      EXPECT_EQ(zv_get_error(), kZvErrorNone);
      EXPECT_EQ(info.width, e.width);
      EXPECT_EQ(info.height, e.height);
      EXPECT_EQ(info.valid, e.valid);
      EXPECT_EQ(info.progressive, e.progressive);
      EXPECT_EQ(info.restart_interval, e.restart);
      EXPECT_EQ(info.max_h_sampling, e.max_h);
      EXPECT_EQ(info.max_v_sampling, e.max_v);
      EXPECT_EQ(info.components, e.components);
      EXPECT_EQ(info.start_offset, 0u);
      EXPECT_EQ(info.has_icc, 0u);
      // The reported size is the declared one, hence 0 for the unsized FILE. For a path no size
      // was passed, yet the file's length is expected.
      EXPECT_EQ(info.input_size, kind == Kind::kFileUnsized ? 0u : f.data.size());
      DecInfo* dec = in.dec();
      EXPECT_EQ(dec->image_type, f.type);
      EXPECT_EQ(static_cast<uint32_t>(dec->image_width), e.width);
      EXPECT_EQ(static_cast<uint32_t>(dec->image_height), e.height);
      EXPECT_EQ(static_cast<uint32_t>(dec->header.progressive), e.progressive);
      EXPECT_EQ(static_cast<uint32_t>(dec->header.restart_interval), e.restart);
      EXPECT_EQ(static_cast<uint32_t>(dec->header.max_h_sampling), e.max_h);
      EXPECT_EQ(static_cast<uint32_t>(dec->header.max_v_sampling), e.max_v);
      EXPECT_EQ(static_cast<uint32_t>(dec->header.num_components), e.components);

      // The signature alone: every GIF is 4.
      const ImageTypeCode signature = f.type == 6 ? 4 : f.type;
      // This call replaces the type stored by the full parse: a GIF with three images goes from 6
      // back to 4, because the signature says nothing about the image count.
      EXPECT_EQ(ZORVIKIVO_GetImageType(in.dec()), signature);
      EXPECT_EQ(dec->image_type, signature);

      if (f.type == 1) {
        ImageInfo j;
        EXPECT_EQ(ZORVIKIVO_JpgParser(in.dec(), &j), 1);
        EXPECT_EQ(j.width, e.width);
        EXPECT_EQ(j.height, e.height);
        EXPECT_EQ(j.progressive, e.progressive);
        EXPECT_EQ(j.components, e.components);
        EXPECT_EQ(j.valid, 1u);
        // The walk to EOI ends at the end of the file.
        ImageInfo eoi{};
        EXPECT_EQ(KIVOJ_GetEOIOffset(in.dec()->source, &eoi), static_cast<int32_t>(f.data.size()));
        EXPECT_EQ(eoi.width, e.width);
        EXPECT_EQ(eoi.progressive, e.progressive);
      }
      if (f.type == 4 || f.type == 6) {
        ImageInfo g;
        // The walk over the images brings the type back to 4 or 6 after the signature check had
        // set it to 4.
        EXPECT_EQ(ZORVIKIVO_SimpleParserGIF(in.dec(), &g, 0), f.type);
        EXPECT_EQ(g.valid, e.valid);
        EXPECT_EQ(g.width, e.width);
      }
    }
  }
}

// ---- size limits ----

void put_be16(Bytes& b, size_t at, uint32_t v) {
  // The high byte goes first, as in JPEG and PNG headers.
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void put_be32(Bytes& b, size_t at, uint32_t v) {
  put_be16(b, at, v >> 16);
  put_be16(b, at + 2, v & 0xFFFF);
}
// Writes the low byte first and drops whatever does not fit in the given count, so 2 bytes hold
// values up to 65535.
void put_le(Bytes& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Searches for the raw byte pair without walking segments and returns npos if there is none. A
// payload that held the same pair earlier would be found first.
size_t find_marker(const Bytes& b, uint8_t marker) {
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  }
  return std::string::npos;
}

// Headers of each format claiming a given size (the probes read no further).
Bytes sized_header(ImageTypeCode type, uint32_t w, uint32_t h) {
  Bytes b;
  switch (type) {
    case 1: {
      b = jpeg_of(8, 8, JpegColor::kYCbCr);
      // In the frame header the marker and the length take 2 bytes each and the precision 1, which
      // puts the height at offset 5 and the width at offset 7.
      const size_t sof = find_marker(b, 0xC0);
      put_be16(b, sof + 5, h);
      put_be16(b, sof + 7, w);
      break;
    }
    case 3:
      b = zv::test::make_png(2, 2, false);
      // The signature and the chunk's length and type take 16 bytes, so the IHDR sides lie at 16
      // and 20. The CRC is not recomputed, so acceptance here depends on the probe not checking
      // it.
      put_be32(b, 16, w);
      put_be32(b, 20, h);
      break;
    case 2:
      b = zv::test::make_bmp(2, 2, 40, false);
      put_le(b, 18, w, 4);
      put_le(b, 22, h, 4);
      break;
    case 4:
      b = zv::test::make_gif(gif_spec(2, 2, {-1}));
      put_le(b, 6, w, 2);
      put_le(b, 8, h, 2);
      break;
    case 5: {
      b = {0, 0};
      Bytes ww = zv::test::wbmp_uint(w), hh = zv::test::wbmp_uint(h);
      b.insert(b.end(), ww.begin(), ww.end());
      b.insert(b.end(), hh.begin(), hh.end());
      // Padding keeps small headers above the 8 bytes that detection needs: a 1x1 header is just 4
      // bytes long.
      b.resize(b.size() + 16, 0x55);
      break;
    }
  }
  return b;
}

// The table brackets two limits: 30000 per side and 225,000,000 pixels. 30000x7500 and 15000x15000
// hit the pixel limit exactly and pass, while 15000x15001 is 15,000 pixels over. 30001x10 has few
// pixels and fails on its side alone.
TEST(Probe, SizeLimitsPerSideAndPixelCount) {
  struct Case {
    uint32_t w, h;
    bool accepted;
  };
  const Case cases[] = {
      {1, 1, true},           {30000, 1, true},      {1, 30000, true},
      {30000, 7500, true},    {15000, 15000, true},  {15000, 15001, false},
      {16000, 15000, false},  {30001, 10, false},    {10, 30001, false},
      {0, 5, false},          {5, 0, false},
  };
  // Type 6 is left out because sized_header builds GIFs with a single image.
  for (ImageTypeCode type : {1, 2, 3, 4, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + " " + std::to_string(c.w) + "x" +
                   std::to_string(c.h));
      Input in(Kind::kMemory, sized_header(type, c.w, c.h));
      ImageInfo info;
      const ImageTypeCode got = ZORVIKIVO_Parser(in.dec(), &info);
      EXPECT_EQ(got, c.accepted ? type : 0);
      if (c.accepted) {
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
      }
      // Within 1..30000 per side the record keeps what was found, even when
      // the pixel count is refused.
      if (c.w >= 1 && c.w <= 30000 && c.h >= 1 && c.h <= 30000) {
        EXPECT_EQ(static_cast<uint32_t>(in.dec()->image_width), c.w);
        EXPECT_EQ(static_cast<uint32_t>(in.dec()->image_height), c.h);
        EXPECT_EQ(in.dec()->image_type, type);
        EXPECT_EQ(zv_get_error(), kZvErrorNone);
      }
    }
  }
}

// ---- truncation ----

TEST(Probe, TruncationAtEveryByteReturnsCleanly) {
  std::vector<Fixture> small = {
      {"jpeg", jpeg_of(8, 8, JpegColor::kGray), 1},
      {"jpeg progressive", jpeg_of(8, 8, JpegColor::kYCbCr, {}, true), 1},
      {"png", zv::test::make_png(3, 2, true), 3},
      {"gif", zv::test::make_gif(gif_spec(3, 2, {5, 0, 1})), 6},
      {"bmp", zv::test::make_bmp(2, 2, 40, true), 2},
      {"wbmp", zv::test::make_wbmp(200, 2), 5},
  };
  for (const Fixture& f : small) {
    // Expectations come from the whole file, so a shortened input that is still accepted must
    // report the true size.
    const Expected e = expected_of(f);
    const size_t sos = f.type == 1 ? find_marker(f.data, 0xDA) : 0;
    // A progressive frame starts with marker C2 instead of C0. Both offsets stay 0 for the other
    // formats, which do not use them.
    const size_t sof = f.type == 1 ? find_marker(f.data, e.progressive ? 0xC2 : 0xC0) : 0;
    for (size_t len = 1; len <= f.data.size(); ++len) {
      const Bytes cut(f.data.begin(), f.data.begin() + static_cast<long>(len));
      // The memory kind copies the shortened data into a block of that exact length, so each cut
      // also tests for reads past the end.
      for (Kind kind : {Kind::kMemory, Kind::kCallbacks}) {
        SCOPED_TRACE(f.name + " cut to " + std::to_string(len) + " through " + kind_name(kind));
        Input in(kind, cut);
        ImageInfo info;
        const ImageTypeCode got = ZORVIKIVO_Parser(in.dec(), &info);
        if (got != 0) {
          EXPECT_EQ(info.width, e.width);
          EXPECT_EQ(info.height, e.height);
        }
        switch (f.type) {
          case 1:
            // Recognised once SOS is in; a cut inside the frame's component
            // list still reports the size.
            if (len >= sos + 2) {
              EXPECT_EQ(got, 1);
            }
            // Ten bytes reach from the marker through the component count: 2 for the marker, 2 for
            // the length, 1 for precision, 4 for the sides and 1 for the count. With fewer, no
            // size may be reported.
            if (len < sof + 10) {
              EXPECT_EQ(got, 0);
            }
            if (len < sof + 2) {
              EXPECT_EQ(zv_get_error(), kZvErrorBadData);
            }
            {
              ImageInfo eoi{};
              const int32_t end = KIVOJ_GetEOIOffset(in.dec()->source, &eoi);
              // EOI is the last two bytes of the file, so any cut loses it and the walk returns 0.
              EXPECT_EQ(end, len == f.data.size() ? static_cast<int32_t>(len) : 0);
            }
            break;
          // The interlace byte is at offset 28, after 8 signature bytes, 8 of chunk length and
          // type and 12 of IHDR data; the probe needs it, hence 29.
          case 3: EXPECT_EQ(got, len >= 29 ? 3 : 0); break;
          // The 32-bit height occupies bytes 22 to 25, so 26 bytes complete it.
          case 2: EXPECT_EQ(got, len >= 26 ? 2 : 0); break;
          // This header is complete after 5 bytes, two fixed, two for 200 and one for 2, but
          // detection asks for at least 8.
          case 5: EXPECT_EQ(got, len >= 8 ? 5 : 0); break;
          default:
            // The answer for a cut GIF depends on how many images were reached, so the type is
            // pinned down for the full file alone.
            EXPECT_TRUE(got == 0 || got == 4 || got == 6) << got;
            if (len == f.data.size()) {
              EXPECT_EQ(got, 6);
            }
            break;
        }
        if (len < 8) {
          EXPECT_EQ(zv_get_error(), kZvErrorBadData);
        }
      }
    }
  }
}

TEST(Probe, GifThatEndsBeforeItsStatedLengthIsRefused) {
  const Bytes gif = zv::test::make_gif(gif_spec(16, 16, {3, 3}));
  const Bytes cut(gif.begin(), gif.end() - 20);  // inside the second image
  {
    // Here the declared size equals the shortened length, so the input ends where it was said to
    // end and both images count.
    Input in(Kind::kCallbacks, cut);
    ImageInfo info;
    EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 6);
  }
  // The same bytes with the full length declared are refused, although valid still reports the two
  // images that were found.
  Input in(Kind::kCallbacks, cut, static_cast<int32_t>(gif.size()));
  ImageInfo info;
  EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 0);
  EXPECT_EQ(info.valid, 2u);
}

// ---- signatures ----

TEST(Probe, SignatureTable) {
  struct Case {
    const char* name;
    Bytes head;
    ImageTypeCode signature;  // ZORVIKIVO_GetImageType
    ImageTypeCode parsed;     // ZORVIKIVO_Parser
    int32_t parse_error;
  };
  const Bytes png_sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // Cut to 28 bytes, offsets 0 to 27, the header lacks the interlace byte at 28: the signature
  // matches but the parse runs out of data.
  Bytes png28 = zv::test::make_png(4, 4, false);
  png28.resize(28);
  Bytes png_bad = png_sig;
  png_bad[7] = 0x0B;
  const Case cases[] = {
      {"BA is not BMP", {'B', 'A', 0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {"xM is not BMP", {'x', 'M', 0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {"big-endian TIFF", {0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, 0, 0, 0},
      {"GI then another byte", {'G', 'I', 'X', '8', '9', 'a', 0, 0}, 0, 0, 0},
      {"89 50 then wrong bytes", {0x89, 0x50, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {"PNG with a wrong last byte", png_bad, 0, 0, 0},
      {"PNG cut before the interlace byte", png28, 3, 0, kZvErrorBadData},
      {"WBMP with extension headers", {0x00, 0x80, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {"WBMP", {0x00, 0x00, 3, 4, 0, 0, 0, 0}, 5, 5, 0},
      {"GIF with a bad screen", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0, 0x3B}, 4, 0, 0},
      {"JPEG signature only", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}, 1, 0, kZvErrorBadData},
      {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0}, 2, 0, kZvErrorBadData},
      {"seven bytes", {'G', 'I', 'F', '8', '9', 'a', 0}, 0, 0, kZvErrorBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in(Kind::kMemory, c.head);
    EXPECT_EQ(ZORVIKIVO_GetImageType(in.dec()), c.signature);
    // An unknown signature is not an error. The error is set when fewer than 8 bytes are available
    // to compare.
    EXPECT_EQ(zv_get_error(), c.head.size() < 8 ? kZvErrorBadData : 0);
    ImageInfo info;
    EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), c.parsed);
    EXPECT_EQ(zv_get_error(), c.parse_error);
  }
}

TEST(Probe, NullArgumentsAndStubs) {
  ImageInfo info;
  int32_t a = 5, b = 6;
  EXPECT_EQ(ZORVIKIVO_Parser(nullptr, &info), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  EXPECT_EQ(ZORVIKIVO_GetImageType(nullptr), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  EXPECT_EQ(ZORVIKIVO_JpgParser(nullptr, &info), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  EXPECT_EQ(ZORVIKIVO_SimpleParserGIF(nullptr, &info, 0), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);
  EXPECT_EQ(ZORVIKIVO_GetJpegOffset(nullptr, &a, &b), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNullArgument);

  const Bytes jpeg = jpeg_of(30, 20, JpegColor::kYCbCr);
  Input in(Kind::kMemory, jpeg);
  // A null result record is refused even though the input itself is valid.
  EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), nullptr), 0);
  EXPECT_EQ(ZORVIKIVO_JpgParser(in.dec(), nullptr), 0);

  // The thumbnail probe reports success and nothing else.
  ASSERT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 1);
  // The parse just before left 30x20 in the record, so the zeros below show that this probe clears
  // earlier results.
  EXPECT_EQ(ZORVIKIVO_ThumbnailParser(in.dec(), &info), 1);
  EXPECT_EQ(info.width, 0u);
  EXPECT_EQ(info.valid, 1u);
  EXPECT_EQ(info.input_size, jpeg.size());
  EXPECT_EQ(in.dec()->image_width, 0);
  EXPECT_EQ(in.dec()->header.max_h_sampling, 0);
  EXPECT_EQ(in.dec()->header.num_components, 0);

  // No embedded JPEG is ever located.
  EXPECT_EQ(ZORVIKIVO_GetJpegOffset(in.dec(), &a, &b), 0);
  // The outputs held 5 and 6 before the call, so they were written and not merely left alone.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(zv_get_error(), kZvErrorNone);
  // Three bytes are below the minimum of 8, which changes the error but not the zeroed outputs.
  Input tiny(Kind::kMemory, Bytes{1, 2, 3});
  a = b = 9;
  EXPECT_EQ(ZORVIKIVO_GetJpegOffset(tiny.dec(), &a, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(zv_get_error(), kZvErrorBadData);
}

// ---- JPEG segment rules ----

Bytes with_segment_after_soi(const Bytes& jpeg, uint8_t marker, const Bytes& payload) {
  // The length field has 16 bits and counts its own two bytes, so a payload may have at most
  // 65533.
  EXPECT_LT(payload.size() + 2, 0x10000u);
  // The new segment goes directly behind the two SOI bytes. With nested calls, the one inserted
  // last therefore comes first in the stream.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(marker);
  // The length is stored high byte first: a payload of 40000 gives 40002, written as 0x9C 0x42.
  out.push_back(static_cast<uint8_t>((payload.size() + 2) >> 8));
  out.push_back(static_cast<uint8_t>(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The header is the 12-byte name with its terminating zero, then the chunk number and the chunk
// count, here 1 of 1. Profile data starts at byte 14.
Bytes icc_payload(const Bytes& profile) {
  static const uint8_t kHeader[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  Bytes p(sizeof(kHeader) + profile.size());
  std::memcpy(p.data(), kHeader, sizeof(kHeader));
  std::copy(profile.begin(), profile.end(), p.begin() + sizeof(kHeader));
  return p;
}

TEST(Probe, JpegProfileSegments) {
  const Bytes base = jpeg_of(24, 16, JpegColor::kYCbCr);
  Bytes profile(300);
  // The bytes change from one position to the next, so a profile reported one byte off would fail
  // the comparison.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes second(40, 0xAB);

  struct Case {
    const char* name;
    Bytes data;
    uint32_t has_icc;
    const Bytes* payload;  // expected at icc_position
  };
  const Bytes one = with_segment_after_soi(base, 0xE2, icc_payload(profile));
  // second is inserted in front of the existing segment, so the last profile in the stream is
  // still the 300-byte one that the table expects.
  const Bytes two = with_segment_after_soi(one, 0xE2, icc_payload(second));
  // The 20000-byte segment lands ahead of the profile and pushes it past the 16 KiB window, so its
  // position must count from the start of the input.
  const Bytes far = with_segment_after_soi(one, 0xE1, Bytes(20000, 0xE2));
  const Case cases[] = {
      {"one profile segment", one, 1, &profile},
      {"two profile segments: the last counts", two, 1, &profile},
      {"profile beyond the first window", far, 1, &profile},
      {"short APP2", with_segment_after_soi(base, 0xE2, Bytes(8, 0x11)), 0, nullptr},
      {"MPF APP2", with_segment_after_soi(base, 0xE2, {'M', 'P', 'F', 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0}), 0, nullptr},
      {"profile name without its header", with_segment_after_soi(base, 0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1}), 0, nullptr},
  };
  for (const Case& c : cases) {
    for (Kind kind : {Kind::kMemory, Kind::kPath, Kind::kCallbacks}) {
      SCOPED_TRACE(std::string(c.name) + " through " + kind_name(kind));
      Input in(kind, c.data);
      ImageInfo info;
      EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 1);
      EXPECT_EQ(info.width, 24u);
      EXPECT_EQ(info.has_icc, c.has_icc);
      EXPECT_EQ(in.dec()->has_icc, static_cast<int32_t>(c.has_icc));
      if (c.payload != nullptr) {
        // The reported length covers the profile alone, 300 bytes, without the 14 header bytes or
        // the length field.
        ASSERT_EQ(info.icc_length, c.payload->size());
        // The range is asserted first because a wrong position would make the comparison read
        // outside the data.
        ASSERT_LE(info.icc_position + info.icc_length, c.data.size());
        EXPECT_EQ(0, std::memcmp(c.data.data() + info.icc_position, c.payload->data(),
                                 c.payload->size()));
      }
    }
  }
}

TEST(Probe, JpegFrameAndSegmentRules) {
  const Bytes base = jpeg_of(40, 24, JpegColor::kYCbCr);
  const size_t sof = find_marker(base, 0xC0);
  // Changes one byte in a copy, so the cases stay independent of each other.
  auto patched = [&](size_t at, uint8_t v) {
    Bytes b = base;
    b[at] = v;
    return b;
  };
  Bytes filled = base;  // fill bytes before the frame marker
  filled.insert(filled.begin() + static_cast<long>(sof), {0xFF, 0xFF});
  Bytes restart_code = base;  // a stray code without a length is scanned over
  restart_code.insert(restart_code.begin() + 2, {0xFF, 0xD3, 0x12, 0x34});
  Bytes bad_dri = base;
  // A restart interval segment has length 4. This one claims 5 and carries a matching third
  // payload byte, so its length is the one thing wrong with it.
  bad_dri.insert(bad_dri.begin() + 2, {0xFF, 0xDD, 0x00, 0x05, 0x00, 0x01, 0x00});
  struct Case {
    const char* name;
    Bytes data;
    ImageTypeCode type;
    int32_t error;
    uint32_t width, max_h, components;
  };
  // Offsets count from the frame marker: 3 is the low length byte, 17 for three components, 4 the
  // precision, 6 the low height byte and 11 the first component's sampling. After a bad length or
  // sampling byte the image is still recognised with its size, but the sampling maximum stays 0.
  const Case cases[] = {
      {"fill bytes", filled, 1, 0, 40, 2, 3},
      {"stray RST code", restart_code, 1, 0, 40, 2, 3},
      // A malformed frame header stops the walk with what it has seen.
      {"precision 12", patched(sof + 4, 12), 0, 0, 0, 0, 0},
      {"wrong frame length", patched(sof + 3, 18), 1, 0, 40, 0, 3},
      {"sampling byte 0x50", patched(sof + 11, 0x50), 1, 0, 40, 0, 3},
      {"sampling V 0", patched(sof + 11, 0x20), 1, 0, 40, 0, 3},
      {"height 0", patched(sof + 6, 0), 0, kZvErrorBadData, 0, 0, 0},
      {"DRI of length 5", bad_dri, 0, kZvErrorBadData, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in(Kind::kMemory, c.data);
    ImageInfo info;
    EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), c.type);
    EXPECT_EQ(zv_get_error(), c.error);
    if (c.type != 0) {
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.max_h_sampling, c.max_h);
      EXPECT_EQ(info.components, c.components);
    }
  }

  // The JPEG-only probe tests no signature: leading bytes are scanned over.
  Bytes prefixed = {'j', 'u', 'n', 'k', 0xFF, 0x00};
  // Six bytes now precede SOI. The general parser refuses them at the signature, while the JPEG
  // probe scans on to the real markers.
  prefixed.insert(prefixed.end(), base.begin(), base.end());
  Input in(Kind::kMemory, prefixed);
  ImageInfo info;
  EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 0);
  EXPECT_EQ(ZORVIKIVO_JpgParser(in.dec(), &info), 1);
  EXPECT_EQ(info.width, 40u);
  EXPECT_EQ(info.height, 24u);
  EXPECT_EQ(in.dec()->image_width, 40);
  // The EOI walk starts at the given offset and reports input offsets.
  ImageInfo from{};
  from.start_offset = 6;
  // The walk began at 6, yet the result equals the length of the whole input, prefix included.
  EXPECT_EQ(KIVOJ_GetEOIOffset(in.dec()->source, &from), static_cast<int32_t>(prefixed.size()));
  Bytes trailing = base;
  // The bytes after EOI look like the start of another image; the walk must stop at the first EOI
  // and return the length without them.
  trailing.insert(trailing.end(), {0xFF, 0xD8, 0x00, 0x00});
  Input tail(Kind::kMemory, trailing);
  ImageInfo t{};
  EXPECT_EQ(KIVOJ_GetEOIOffset(tail.dec()->source, &t), static_cast<int32_t>(base.size()));
}

TEST(Probe, EoiWalkEndingAtOffset201IsASuccess) {
  // A hand-made stream (frame, scan header, entropy bytes with a stuffed FF)
  // whose EOI ends at offset 201: the offset is not mistaken for a failure.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01,
             0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  // Filling to 197 bytes and adding four places EOI at offsets 199 and 200, so the walk ends at
  // 201. The FF 00 pair before it is entropy data and must not end the walk.
  b.resize(199 - 2, 0x5A);
  b.insert(b.end(), {0xFF, 0x00, 0xFF, 0xD9});
  ASSERT_EQ(b.size(), 201u);
  Input in(Kind::kMemory, b);
  ImageInfo info{};
  EXPECT_EQ(KIVOJ_GetEOIOffset(in.dec()->source, &info), 201);
  EXPECT_EQ(info.width, 8u);
}

// ---- GIF ----

TEST(Probe, GifDurationsAndImageCounts) {
  const Bytes two = zv::test::make_gif(gif_spec(10, 10, {5, 0}));
  {
    Input in(Kind::kMemory, two);
    ImageInfo info;
    // The last argument replaces a delay of zero: 5 hundredths count as 50 and the second image
    // adds the 20 given here.
    EXPECT_EQ(ZORVIKIVO_SimpleParserGIF(in.dec(), &info, 20), 6);
    EXPECT_EQ(in.dec()->gif.animation_duration, 50 + 20);
    EXPECT_EQ(info.valid, 2u);
    EXPECT_EQ(info.width, 10u);
    EXPECT_EQ(info.input_size, two.size());
    EXPECT_EQ(in.dec()->image_type, 6);
  }
  {
    Input in(Kind::kPath, two);
    // Unlike ZORVIKIVO_Parser, this call accepts a null result record; the duration is read from
    // the decode record.
    EXPECT_EQ(ZORVIKIVO_SimpleParserGIF(in.dec(), nullptr, 0), 6);
    EXPECT_EQ(in.dec()->gif.animation_duration, 50);
  }
  {
    Input in(Kind::kMemory, two);
    ImageInfo info;
    EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 6);
    // The general parser adds nothing for a zero delay, so 50 remains.
    EXPECT_EQ(in.dec()->gif.animation_duration, 50);
  }
  // Header and trailer only: no image.
  Bytes empty = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B};
  Input none(Kind::kMemory, empty);
  ImageInfo info;
  EXPECT_EQ(ZORVIKIVO_Parser(none.dec(), &info), 0);
  EXPECT_EQ(info.valid, 0u);

  // Long delays saturate the duration instead of overflowing it.
  Bytes many = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  // The eight bytes form a graphic control extension with a delay of 65535 hundredths, or 655,350
  // ms. 3400 of them make 2,228,190,000 ms, more than INT32_MAX.
  for (int i = 0; i < 3400; ++i) many.insert(many.end(), {0x21, 0xF9, 4, 0, 0xFF, 0xFF, 0, 0});
  const Bytes one = zv::test::make_gif(gif_spec(1, 1, {-1}));
  // The high bit of byte 10 marks a global palette and its low three bits n give 2^(n+1) entries
  // of 3 bytes, so n = 0 means 6 bytes.
  const long palette = (one[10] & 0x80) ? 3 * (2 << (one[10] & 7)) : 0;
  // Header, screen descriptor and palette are left behind; what follows supplies the single image
  // and the trailer, hence type 4.
  many.insert(many.end(), one.begin() + 13 + palette, one.end());
  Input big(Kind::kMemory, many);
  EXPECT_EQ(ZORVIKIVO_Parser(big.dec(), &info), 4);
  EXPECT_EQ(big.dec()->gif.animation_duration, INT32_MAX);
}

// ---- WBMP and BMP headers ----

TEST(Probe, WbmpHeaderMustLieInTheFirst19Bytes) {
  for (int zeros : {0, 14, 15, 16}) {
    SCOPED_TRACE(zeros);
    Bytes b = {0, 0};
    // 0x80 has the continuation bit and seven zero bits, so the width field gets longer while its
    // value stays 5.
    b.insert(b.end(), static_cast<size_t>(zeros), 0x80);  // zero-valued leading groups
    b.push_back(5);
    b.push_back(7);
    // Filler keeps input available behind the header, so the 20-byte case is refused by the limit
    // and not by a lack of data, and no error is set.
    b.resize(b.size() + 8, 0xFF);
    Input in(Kind::kMemory, b);
    ImageInfo info;
    // Two fixed bytes, the padding and one byte per side: 15 padding bytes make 19 and fit, 16
    // make 20 and do not.
    const bool fits = 2 + zeros + 2 <= 19;
    EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), fits ? 5 : 0);
    EXPECT_EQ(zv_get_error(), kZvErrorNone);
    if (fits) {
      EXPECT_EQ(info.width, 5u);
      EXPECT_EQ(info.height, 7u);
    }
  }
  // Running out of input inside the header.
  Input in(Kind::kMemory, Bytes{0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81});
  ImageInfo info;
  // All six size bytes carry the continuation bit, so the width is unfinished when the input ends.
  // That counts as bad data, unlike the overlong header above.
  EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 0);
  EXPECT_EQ(zv_get_error(), kZvErrorBadData);
}

TEST(Probe, BmpHeaderSizes) {
  struct Case {
    uint8_t header;
    ImageTypeCode parse, legacy;  // KIVO_Parse, KIVO_ParseJPEGOffset
  };
  // Both functions take 12, 40, 56 and 64 and refuse 20 and 0. They part at 41, 108 and 124, which
  // the legacy one refuses.
  const Case cases[] = {{12, 2, 2}, {40, 2, 2}, {41, 2, 0}, {56, 2, 2}, {64, 2, 2},
                        {108, 2, 0}, {124, 2, 0}, {20, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.header));
    Bytes b = zv::test::make_bmp(6, 9, 40, true);
    b[14] = c.header;
    // A core header reads two 16-bit sides from the same four bytes: 0x00090006 is stored as 06 00
    // 09 00, a width of 6 and a height of 9.
    if (c.header == 12) put_le(b, 18, 6 | (9 << 16), 4);
    for (bool legacy : {false, true}) {
      Input in(Kind::kMemory, b);
      // These functions work on a window set up by the caller. The block comes from the record's
      // own source and goes back to that source after the parse.
      uint8_t* block = KIVOJ_AllocateStreamBuffer(in.dec()->source);
      KIVOJ_StreamWindow window;
      zv::frame::setup_stream_window(&window, in.dec()->source, block);
      ImageInfo info{};
      zv::platform::log_capture_begin();
      const ImageTypeCode got = legacy ? KIVO_ParseJPEGOffset(in.dec(), &window, &info)
                                       : KIVO_Parse(in.dec(), &window, &info);
      const auto lines = zv::platform::log_capture_end();
      KIVOJ_ReleaseStreamBuffer(in.dec()->source, block);
      EXPECT_EQ(got, legacy ? c.legacy : c.parse);
      // The file is top-down for the longer headers, so a height of 9 also shows that the sign was
      // removed.
      if (got == 2) {
        EXPECT_EQ(in.dec()->image_width, 6);
        EXPECT_EQ(in.dec()->image_height, 9);
      } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tag, "ZJPEG");
        EXPECT_EQ(lines[0].priority, 4);
        const std::string fn = legacy ? "[KIVO_ParseJPEGOffset:" : "[KIVO_Parse:";
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the function's name.
        EXPECT_EQ(lines[0].text.rfind(fn, 0), 0u) << lines[0].text;
      }
    }
  }
  // The most negative height is refused without overflow.
  Bytes b = zv::test::make_bmp(6, 9, 40, false);
  // The bit pattern is -2^31, whose magnitude does not fit in an int32_t, so negating it would
  // overflow.
  put_le(b, 22, 0x80000000u, 4);
  Input in(Kind::kMemory, b);
  ImageInfo info;
  EXPECT_EQ(ZORVIKIVO_Parser(in.dec(), &info), 0);
  // The width is kept in the record even though the height led to a refusal.
  EXPECT_EQ(in.dec()->image_width, 6);
}

}  // namespace
