// The encode entry points: every colour format through the file, buffer,
// stream and descriptor encodes gives the bytes of the encoder core (whose
// output the round-trip tests hold against libjpeg-turbo) and decodes in
// libjpeg-turbo to the input within the quality's error; quality clamps;
// argument refusals before any allocation; the 2048-byte minimum; failed
// files, refusing callbacks and failed growth reported, with nothing left
// behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/errors.h"
#include "tests/jpeg_encoder/encoder_test_util.h"
#include "tests/jpeg_encoder/entry_test_util.h"
#include "zorvi/zorvikivo.h"

namespace zv::test {
namespace {

// A ZORVIKIVO_OsMalloc block of n bytes with its size, for the memory encodes.
struct OutBlock {
  uint8_t* data = nullptr;
  int32_t size = 0;
  explicit OutBlock(int32_t n) : data(static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(static_cast<size_t>(n)))), size(n) {}
  ~OutBlock() { ZORVIKIVO_OsFree(data); }
  Bytes bytes() const { return Bytes(data, data + size); }
};

struct Sink {
  Bytes bytes;
  int calls = 0;
  int fail_at = 0;  // the call that refuses (1-based); 0: none
};

int32_t to_sink(void* context, const uint8_t* bytes, uint32_t count) {
  auto* s = static_cast<Sink*>(context);
  if (++s->calls == s->fail_at) return -1;
  s->bytes.insert(s->bytes.end(), bytes, bytes + count);
  return static_cast<int32_t>(count);
}

class EntryFormats : public ::testing::TestWithParam<SizeCase> {};

// Every output kind gives the same bytes as the core encode of the record,
// and the JPEG decodes to the input within the error of quality 90.
TEST_P(EntryFormats, EveryOutputKindGivesTheCoreBytesAndTheInputPixels) {
  const SizeCase& c = GetParam();
  SourceImage src = make_source(c.format, c.width, c.height, 3);
  JpegEncParam param = src.param();
  const int q = 90;
  const EncodeResult core = encode_memory(param, q);
  ASSERT_TRUE(core.made) << core.error;
  ASSERT_EQ(core.error, 0);

  TempDir dir;
  struct Output {
    const char* kind;
    int32_t ok;
    Bytes jpeg;
  };
  std::vector<Output> outs;
  {
    JpegEncParam p = param;
    OutBlock out(4096);
    const int32_t ok = ZORVIKIVO_EncodeJpegToBuffer(&p, &out.data, &out.size, q);
    outs.push_back({"ZORVIKIVO_EncodeJpegToBuffer", ok, out.bytes()});
  }
  {
    JpegEncParam p = param;
    const std::string path = dir.path() + "/a.jpg";
    const int32_t ok = ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), q);
    outs.push_back({"ZORVIKIVO_EncodeJpegToFile", ok, read_whole_file(path)});
  }
  {
    JpegEncParam p = param;
    Sink sink;
    const int32_t ok = ivo_enc_jpeg_to_stream(&p, to_sink, q, &sink);
    outs.push_back({"ivo_enc_jpeg_to_stream", ok, sink.bytes});
  }
  {
    JpegEncParam p = param;
    EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(64)), 64};
    const int32_t ok = ivo_enc_jpeg_to_buffer_full_buffer(&p, &desc, q);
    outs.push_back({"ivo_enc_jpeg_to_buffer_full_buffer", ok, Bytes(desc.buffer, desc.buffer + desc.capacity)});
    ZORVIKIVO_OsFree(desc.buffer);
  }
  {
    JpegEncParam p = param;
    const std::string path = dir.path() + "/b.jpg";
    EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, std::fopen(path.c_str(), "wb"), nullptr, 0};
    const int32_t ok = ivo_enc_jpeg_to_file_full_buffer(&p, &desc, q);
    outs.push_back({"ivo_enc_jpeg_to_file_full_buffer", ok, read_whole_file(path)});
  }
  for (const Output& o : outs) {
    SCOPED_TRACE(o.kind);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(first_byte_difference(o.jpeg, core.jpeg), "");
  }
  const StrictDecode strict = decode_strict(core.jpeg);
  ASSERT_TRUE(strict.ok) << strict.error;
  EXPECT_EQ(strict.warnings, 0);
  expect_decodes_to_source(core.jpeg, src, 30.0);
}

const SizeCase kSizeCases[] = {
    {"rgb565_45x35", 0, 45, 35},   {"rgb888_45x35", 1, 45, 35},  {"i420_45x35", 2, 45, 35},
    {"i422_45x35", 3, 45, 35},     {"gray_45x35", 4, 45, 35},    {"rgba_45x35", 7, 45, 35},
    {"bgra_45x35", 8, 45, 35},     {"i440_45x35", 14, 45, 35},   {"i444_45x35", 15, 45, 35},
    {"yuyv_45x35", 17, 45, 35},    {"nv21_45x35", 18, 45, 35},   {"nv12_45x35", 19, 45, 35},
    {"i420_planes_64x48", 102, 64, 48}, {"nv21_planes_stride_64x48", 118, 64, 48},
};

INSTANTIATE_TEST_SUITE_P(Formats, EntryFormats, ::testing::ValuesIn(kSizeCases),
                         case_name);

// The public functions clamp below 2 to 1 and above 100 to 100; the memory
// encode and the strip forms leave the clamp to the set-up, where 0 becomes 1
// and any value above 100 as unsigned (negative ones too) becomes 100.
TEST(EntryQuality, ClampsOfThePublicFunctionsAndOfTheSetUp) {
  SourceImage src = make_source(2, 24, 16, 5);
  struct Case {
    int32_t given;
    int32_t public_q;
    int32_t setup_q;
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {-5, 1, 100}, {2, 2, 2}, {101, 100, 100}, {1000, 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.given));
    const Bytes want_public = encode_memory(src.param(), c.public_q).jpeg;
    const Bytes want_setup = encode_memory(src.param(), c.setup_q).jpeg;
    JpegEncParam p = src.param();
    OutBlock a(4096);
    ASSERT_EQ(ZORVIKIVO_EncodeJpegToBuffer(&p, &a.data, &a.size, c.given), 1);
    EXPECT_EQ(first_byte_difference(a.bytes(), want_public), "");
    OutBlock b(4096);
    ASSERT_EQ(ivo_enc_jpeg_to_buffer(&p, &b.data, &b.size, c.given), 1);
    EXPECT_EQ(first_byte_difference(b.bytes(), want_setup), "");
    OutBlock d(4096);
    ASSERT_EQ(ZORVIKIVO_PEncodeJpegToBuffer(&p, &d.data, &d.size, c.given), 1);
    EXPECT_EQ(first_byte_difference(d.bytes(), want_setup), "");
  }
}

// Missing arguments are refused with 15 in debug_KivoCodecError and the
// record before anything is allocated (the first allocation would fail).
TEST(EntryRefusals, MissingArgumentsRefusedWith15BeforeAnyAllocation) {
  SourceImage src = make_source(2, 24, 16, 5);
  TempDir dir;
  const std::string path = dir.path() + "/never.jpg";
  struct Case {
    const char* name;
    int (*call)(JpegEncParam*, const char*, uint8_t**, int32_t*);
    void (*edit)(JpegEncParam*);
  };
  auto none = [](JpegEncParam*) {};
  auto only_plane0 = [](JpegEncParam* p) {
    p->plane0 = p->packed_input;
    p->packed_input = nullptr;
  };
  auto planes_for_packed_format = [](JpegEncParam* p) {
    p->color_format = 7;  // RGBA is read from the packed input only
    p->plane0 = p->plane1 = p->plane2 = p->packed_input;
    p->packed_input = nullptr;
  };
  auto to_file = [](JpegEncParam* p, const char* f, uint8_t**, int32_t*) {
    return static_cast<int>(ZORVIKIVO_EncodeJpegToFile(p, f, 90));
  };
  auto to_pfile = [](JpegEncParam* p, const char* f, uint8_t**, int32_t*) {
    return static_cast<int>(ZORVIKIVO_PEncodeJpegToFile(p, f, 90));
  };
  auto to_buffer = [](JpegEncParam* p, const char*, uint8_t** b, int32_t* s) {
    return static_cast<int>(ZORVIKIVO_EncodeJpegToBuffer(p, b, s, 90));
  };
  auto to_pbuffer = [](JpegEncParam* p, const char*, uint8_t** b, int32_t* s) {
    return static_cast<int>(ZORVIKIVO_PEncodeJpegToBuffer(p, b, s, 90));
  };
  auto no_path = [](JpegEncParam* p, const char*, uint8_t**, int32_t*) {
    return static_cast<int>(ZORVIKIVO_EncodeJpegToFile(p, nullptr, 90));
  };
  auto no_ppath = [](JpegEncParam* p, const char*, uint8_t**, int32_t*) {
    return static_cast<int>(ZORVIKIVO_PEncodeJpegToFile(p, nullptr, 90));
  };
  auto no_buffer_ptr = [](JpegEncParam* p, const char*, uint8_t**, int32_t* s) {
    return static_cast<int>(ZORVIKIVO_EncodeJpegToBuffer(p, nullptr, s, 90));
  };
  auto null_buffer = [](JpegEncParam* p, const char*, uint8_t**, int32_t* s) {
    uint8_t* b = nullptr;
    return static_cast<int>(ZORVIKIVO_PEncodeJpegToBuffer(p, &b, s, 90));
  };
  auto no_size = [](JpegEncParam* p, const char*, uint8_t** b, int32_t*) {
    return static_cast<int>(ZORVIKIVO_EncodeJpegToBuffer(p, b, nullptr, 90));
  };
  auto no_psize = [](JpegEncParam* p, const char*, uint8_t** b, int32_t*) {
    return static_cast<int>(ZORVIKIVO_PEncodeJpegToBuffer(p, b, nullptr, 90));
  };
  const Case cases[] = {
      {"file: only plane 0", to_file, only_plane0},
      {"file: planes for RGBA", to_file, planes_for_packed_format},
      {"file: no path", no_path, none},
      {"pfile: only plane 0", to_pfile, only_plane0},
      {"pfile: no path", no_ppath, none},
      {"buffer: only plane 0", to_buffer, only_plane0},
      {"buffer: planes for RGBA", to_buffer, planes_for_packed_format},
      {"buffer: no buffer pointer", no_buffer_ptr, none},
      {"buffer: no size", no_size, none},
      {"pbuffer: only plane 0", to_pbuffer, only_plane0},
      {"pbuffer: null buffer", null_buffer, none},
      {"pbuffer: no size", no_psize, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegEncParam p = src.param();
    c.edit(&p);
    OutBlock out(4096);
    zv_set_codec_error(0);
    zv::frame::os_fail_malloc_at(1);
    EXPECT_EQ(c.call(&p, path.c_str(), &out.data, &out.size), 0);
    zv::frame::os_fail_malloc_at(0);
    EXPECT_EQ(zv_get_codec_error(), 15);
    EXPECT_EQ(p.error_out, 15);
    EXPECT_FALSE(path_exists(path));
  }
  zv_set_codec_error(0);
  EXPECT_EQ(ZORVIKIVO_EncodeJpegToFile(nullptr, path.c_str(), 90), 0);
  EXPECT_EQ(zv_get_codec_error(), 15);
  zv_set_codec_error(0);
  EXPECT_EQ(ZORVIKIVO_PEncodeJpegToBuffer(nullptr, nullptr, nullptr, 90), 0);
  EXPECT_EQ(zv_get_codec_error(), 15);
}

// A size below 2048 is raised to 2048 (the block resized) and the returned
// size is the JPEG's length; a negative size is refused with 1.
TEST(EntryBuffer, SmallSizeRaisedTo2048AndNegativeRefused) {
  SourceImage src = make_source(7, 40, 30, 9);
  const Bytes want = encode_memory(src.param(), 80).jpeg;
  JpegEncParam p = src.param();
  OutBlock out(100);
  ASSERT_EQ(ivo_enc_jpeg_to_buffer(&p, &out.data, &out.size, 80), 1);
  EXPECT_EQ(first_byte_difference(out.bytes(), want), "");

  JpegEncParam n = src.param();
  OutBlock neg(64);
  uint8_t* before = neg.data;
  neg.size = -1;
  EXPECT_EQ(ivo_enc_jpeg_to_buffer(&n, &neg.data, &neg.size, 80), 0);
  EXPECT_EQ(n.error_out, 1);
  EXPECT_EQ(neg.data, before);
  EXPECT_EQ(neg.size, -1);
}

// A growth that fails mid-way: code 4, the live block handed back (the
// original one may be gone) and the size as it was given.
TEST(EntryBuffer, FailedGrowthHandsBackTheLiveBlock) {
  SourceImage src = make_noise_rgba(256, 256, 4);
  JpegEncParam p = src.param();
  OutBlock out(2048);
  zv::frame::os_fail_malloc_at(30);  // past the set-up's blocks: a growth step
  const int32_t ok = ivo_enc_jpeg_to_buffer(&p, &out.data, &out.size, 100);
  zv::frame::os_fail_malloc_at(0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(p.error_out, 4);
  EXPECT_EQ(out.size, 2048);
  ASSERT_NE(out.data, nullptr);
  std::memset(out.data, 0, 2048);  // still a live block of at least that size
}

// A path that cannot be opened gives 13; a record the set-up refuses leaves
// an existing file as it was; a device that refuses the bytes gives 13 and
// is left in place.
TEST(EntryFile, UnwritableTargetsFailWith13AndLeaveNothingBehind) {
  SourceImage src = make_source(2, 32, 32, 1);
  TempDir dir;
  {
    JpegEncParam p = src.param();
    const std::string path = dir.path() + "/missing/out.jpg";
    EXPECT_EQ(ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), 90), 0);
    EXPECT_EQ(p.error_out, 13);
  }
  {
    const std::string path = dir.write("keep.jpg", Bytes{'k', 'e', 'e', 'p'});
    JpegEncParam p = src.param();
    p.width = 0;
    EXPECT_EQ(ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), 90), 0);
    EXPECT_EQ(p.error_out, 14);
    EXPECT_EQ(read_whole_file(path), (Bytes{'k', 'e', 'e', 'p'}));
  }
  if (path_exists("/dev/full")) {
    JpegEncParam p = src.param();
    EXPECT_EQ(ZORVIKIVO_EncodeJpegToFile(&p, "/dev/full", 90), 0);
    EXPECT_EQ(p.error_out, 13);
    EXPECT_TRUE(path_exists("/dev/full"));
    JpegEncParam d = src.param();
    FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    const int fd = fileno(f);
    EncOutputDesc desc{ZV_ENC_OUTPUT_FILE, f, nullptr, 0};
    EXPECT_EQ(ivo_enc_jpeg_to_file_full_buffer(&d, &desc, 90), 0);
    EXPECT_EQ(d.error_out, 13);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor's FILE is closed";
  }
}

// A callback that refuses its second delivery ends the encode with 13 and
// is not called again.
TEST(EntryStream, CallbackFailingMidwayStopsTheEncode) {
  SourceImage src = make_noise_rgba(1024, 1024, 2);
  JpegEncParam p = src.param();
  Sink ok_sink;
  ASSERT_EQ(ivo_enc_jpeg_to_stream(&p, to_sink, 100, &ok_sink), 1);
  ASSERT_GE(ok_sink.calls, 3) << "the image must take several deliveries";
  Sink sink;
  sink.fail_at = 2;
  JpegEncParam q = src.param();
  EXPECT_EQ(ivo_enc_jpeg_to_stream(&q, to_sink, 100, &sink), 0);
  EXPECT_EQ(q.error_out, 13);
  EXPECT_EQ(sink.calls, 2);
  JpegEncParam r = src.param();
  EXPECT_EQ(ivo_enc_jpeg_to_stream(&r, nullptr, 90, &sink), 0);
  EXPECT_EQ(ivo_enc_jpeg_to_stream(&r, to_sink, 90, nullptr), 0);
}

// The raw APP1 payload is written right after SOI into memory only; stream,
// file and descriptor outputs never carry it. Progressive records are
// refused by the forms without a pass loop.
TEST(EntryApp1, RawApp1OnlyInMemoryAndProgressiveRefusedWithoutPassLoop) {
  SourceImage src = make_source(2, 16, 16, 1);
  const uint8_t payload[6] = {'H', 'e', 'l', 'l', 'o', 0};
  JpegEncParam p = src.param();
  p.raw_app1_data = payload;
  p.raw_app1_length = sizeof(payload);
  OutBlock out(4096);
  ASSERT_EQ(ivo_enc_jpeg_to_buffer(&p, &out.data, &out.size, 90), 1);
  const Bytes mem = out.bytes();
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'H', 'e', 'l', 'l', 'o', 0, 0xFF, 0xE0};
  ASSERT_GE(mem.size(), sizeof(head));
  EXPECT_EQ(Bytes(mem.begin(), mem.begin() + sizeof(head)), Bytes(head, head + sizeof(head)));

  const Bytes plain = encode_memory(src.param(), 90).jpeg;
  TempDir dir;
  const std::string path = dir.path() + "/x.jpg";
  ASSERT_EQ(ZORVIKIVO_EncodeJpegToFile(&p, path.c_str(), 90), 1);
  EXPECT_EQ(first_byte_difference(read_whole_file(path), plain), "");
  Sink sink;
  ASSERT_EQ(ivo_enc_jpeg_to_stream(&p, to_sink, 90, &sink), 1);
  EXPECT_EQ(first_byte_difference(sink.bytes, plain), "");

  JpegEncParam prog = src.param();
  prog.progressive = 1;
  Sink s2;
  EXPECT_EQ(ivo_enc_jpeg_to_stream(&prog, to_sink, 90, &s2), 0);
  EXPECT_EQ(prog.error_out, 7);
  EXPECT_EQ(s2.calls, 0);
  EncOutputDesc desc{ZV_ENC_OUTPUT_MEMORY, nullptr, static_cast<uint8_t*>(ZORVIKIVO_OsMalloc(64)), 64};
  prog.error_out = 0;
  EXPECT_EQ(ivo_enc_jpeg_to_buffer_full_buffer(&prog, &desc, 90), 0);
  EXPECT_EQ(prog.error_out, 7);
  ZORVIKIVO_OsFree(desc.buffer);
}

}  // namespace
}  // namespace zv::test
