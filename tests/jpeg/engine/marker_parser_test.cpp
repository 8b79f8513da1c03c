// Marker parsing against libjpeg-turbo's header reader, the colour-space
// rules, the quality estimate and malformed headers.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/engine/marker_parser.h"
#include "frame/stream_window.h"
#include "platform/log_capture.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using namespace zv::jpeg;

// ---- libjpeg-turbo header oracle -------------------------------------------

struct OracleError {
  // Must stay the first member: libjpeg only keeps a pointer to mgr, and oracle_error_exit casts
  // it back to the whole struct to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return to it, so this jumps back to the setjmp in
// expect_matches_libjpeg.
void oracle_error_exit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<OracleError*>(cinfo->err)->jump, 1);
}

// Compares the parsed state with what libjpeg-turbo reads from the same bytes.
void expect_matches_libjpeg(const Bytes& jpeg, const KIVOJ_DecoderInfo* state) {
  jpeg_decompress_struct cinfo;
  OracleError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = oracle_error_exit;
  // A second return from setjmp means libjpeg-turbo met a fatal error. The test then fails here,
  // because without a reference there is nothing to compare.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    FAIL() << "libjpeg-turbo refused the fixture";
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // Reads up to and including the first SOS header. The parsed state has to stand at the same
  // point: a state that has moved on to a later scan would show other tables and scan parameters.
  jpeg_read_header(&cinfo, TRUE);

  EXPECT_EQ(state->image_width, cinfo.image_width);
  EXPECT_EQ(state->image_height, cinfo.image_height);
  // Fatal on mismatch, since the loop below indexes comp_info by libjpeg's component count.
  ASSERT_EQ(state->component_count, cinfo.num_components);
  EXPECT_EQ(state->marker_flags->frame_type,
            cinfo.progressive_mode ? kFrameProgressive : kFrameSequential);
  EXPECT_EQ(state->max_h_samp_factor, cinfo.max_h_samp_factor);
  EXPECT_EQ(state->max_v_samp_factor, cinfo.max_v_samp_factor);
  EXPECT_EQ(state->restart_interval, cinfo.restart_interval);
  EXPECT_EQ(state->marker_flags->adobe_seen != 0, cinfo.saw_Adobe_marker != 0);
  if (cinfo.saw_Adobe_marker) {
    EXPECT_EQ(state->marker_flags->adobe_transform, cinfo.Adobe_transform);
  }
  EXPECT_EQ(state->marker_flags->app0_seen != 0, cinfo.saw_JFIF_marker != 0);
  for (int c = 0; c < cinfo.num_components; ++c) {
    SCOPED_TRACE("component " + std::to_string(c));
    const jpeg_component_info& ref = cinfo.comp_info[c];
    const KIVOJ_ComponentInfo& comp = state->comp_info[c];
    EXPECT_EQ(comp.component_id, ref.component_id);
    EXPECT_EQ(comp.component_index, c);
    EXPECT_EQ(comp.h_samp_factor, ref.h_samp_factor);
    EXPECT_EQ(comp.v_samp_factor, ref.v_samp_factor);
    EXPECT_EQ(comp.quant_tbl_no, ref.quant_tbl_no);
  }
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    const JQUANT_TBL* q = cinfo.quant_tbl_ptrs[t];
    // A slot must be filled on both sides or empty on both, so a table stored under the wrong
    // index fails here as well as a missing one.
    ASSERT_EQ(state->quant_tables[t] != nullptr, q != nullptr);
    if (q != nullptr) {
      // libjpeg keeps quantval in natural order, not in the zigzag order of the file. Comparing by
      // index therefore also checks that the parser reordered the values.
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(state->quant_tables[t]->quantval[k], q->quantval[k]) << "coefficient " << k;
      }
    }
    const JHUFF_TBL* refs[2] = {cinfo.dc_huff_tbl_ptrs[t], cinfo.ac_huff_tbl_ptrs[t]};
    const KIVOJ_HuffTable* ours[2] = {state->dc_huff_tables[t], state->ac_huff_tables[t]};
    for (int cls = 0; cls < 2; ++cls) {
      ASSERT_EQ(ours[cls] != nullptr, refs[cls] != nullptr) << "class " << cls;
      if (refs[cls] == nullptr) continue;
      // Only the symbols that the length counts cover are compared; huffval entries past that
      // number belong to no code.
      int count = 0;
      for (int l = 1; l <= 16; ++l) {
        ASSERT_EQ(ours[cls]->bits[l], refs[cls]->bits[l]) << "class " << cls << " length " << l;
        count += refs[cls]->bits[l];
      }
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(ours[cls]->huffval[i], refs[cls]->huffval[i]) << "class " << cls << " symbol " << i;
      }
    }
  }
  ASSERT_EQ(state->comps_in_scan, cinfo.comps_in_scan);
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    SCOPED_TRACE("scan component " + std::to_string(i));
    ASSERT_NE(state->cur_comp_info[i], nullptr);
    EXPECT_EQ(state->cur_comp_info[i]->component_id, cinfo.cur_comp_info[i]->component_id);
    EXPECT_EQ(state->cur_comp_info[i]->dc_tbl_no, cinfo.cur_comp_info[i]->dc_tbl_no);
    EXPECT_EQ(state->cur_comp_info[i]->ac_tbl_no, cinfo.cur_comp_info[i]->ac_tbl_no);
  }
  EXPECT_EQ(state->spectral_start, static_cast<uint32_t>(cinfo.Ss));
  EXPECT_EQ(state->spectral_end, static_cast<uint32_t>(cinfo.Se));
  EXPECT_EQ(state->approx_high, static_cast<uint32_t>(cinfo.Ah));
  EXPECT_EQ(state->approx_low, static_cast<uint32_t>(cinfo.Al));
  jpeg_destroy_decompress(&cinfo);
}

// ---- A parse over memory ---------------------------------------------------

// A decode-info record and window over `jpeg`, and the state parsed from them.
class Parsed {
 public:
  // A record of a second decoder (non_interleaved 1) starts at scan
  // `start_scan`.
  explicit Parsed(const Bytes& jpeg, int32_t non_interleaved = 0, int32_t start_scan = 0)
      : bytes_(jpeg) {
    // An empty input becomes a single zero byte with a declared size of 1, so the record gets a
    // valid pointer even for a file truncated to nothing. bytes_ is the object's own copy, which
    // lets callers pass temporaries.
    if (bytes_.empty()) bytes_.push_back(0);
    info_ = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes_.data(),
                                    static_cast<int32_t>(jpeg.empty() ? 1 : jpeg.size()), 7, 0);
    // Both fields must be set before parse(), because the header parse uses them to choose the
    // scan it stops at.
    info_->non_interleaved = non_interleaved;
    info_->companion_scan = start_scan;
    parse();
  }
  // Through stream callbacks over `stream`, which declares `size` bytes.
  Parsed(zv::test::MemoryStream* stream, int32_t size) {
    // Creation may fail and return null; then nothing is parsed, and the accessors for info, block
    // and state return null. bytes_ stays empty here.
    info_ = ZORVIKIVO_CreateDecInfoWithStream(stream, size, zv::test::stream_read,
                                              zv::test::stream_skip, nullptr, 7, 0);
    if (info_ != nullptr) parse();
  }
  // Releases in reverse order of creation. KIVOJ_DeleteDecoderInfo leaves the struct itself
  // allocated, hence the separate free. The stream buffer must go before the record, since its
  // release still needs info_->source.
  ~Parsed() {
    if (state_ != nullptr) {
      KIVOJ_DeleteDecoderInfo(state_);
      ZORVIKIVO_OsFree(state_);
    }
    if (info_ == nullptr) return;
    KIVOJ_ReleaseStreamBuffer(info_->source, block_);
    ZORVIKIVO_DestroyDecInfo(info_);
  }
  // The destructor frees raw pointers, so a copy would free them a second time.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  KIVOJ_DecoderInfo* state() const { return state_; }
  DecInfo* info() const { return info_; }
  const uint8_t* block() const { return block_; }
  const KIVOJ_StreamWindow& window() const { return window_; }

 private:
  // The order matters: the window is set up over the block, and the header parse reads through the
  // window. state_ is null when the headers are refused, which is what the failure tests look at.
  void parse() {
    block_ = KIVOJ_AllocateStreamBuffer(info_->source);
    zv::frame::setup_stream_window(&window_, info_->source, block_);
    state_ = KIVOJ_PreInitialize(info_, &window_);
  }

  Bytes bytes_;
  DecInfo* info_ = nullptr;
  uint8_t* block_ = nullptr;
  KIVOJ_StreamWindow window_{};
  KIVOJ_DecoderInfo* state_ = nullptr;
};

// ---- Segment editing of fixtures -------------------------------------------

struct Segment {
  uint8_t marker;
  Bytes payload;  // without the length field
};

// The segments between SOI and the first SOS, and everything from SOS on.
struct Segments {
  std::vector<Segment> head;
  Bytes rest;
};

// Walks the segments from just after SOI. Each must start directly with 0xFF and its marker and
// have a length field, so this suits plain encoder output, not files with fill bytes or a bare EOI
// before the first scan.
Segments split(const Bytes& jpeg) {
  Segments parts;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const uint8_t marker = jpeg[pos + 1];
    if (marker == kMarkerSos) break;
    // The length field counts its own two bytes but not the marker. A table segment of length 67
    // has 65 payload bytes, and the next marker lies 69 bytes after this one.
    const size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
    parts.head.push_back({marker, Bytes(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length)});
    pos += 2 + length;
  }
  parts.rest.assign(jpeg.begin() + pos, jpeg.end());
  return parts;
}

// The inverse of split. Lengths are computed anew from the payloads, so a test that adds or
// removes payload bytes gets a matching length field. rest is copied as it is: a wrong SOS length
// stays wrong.
Bytes join(const Segments& parts) {
  Bytes out = {0xFF, 0xD8};
  for (const Segment& s : parts.head) {
    if (s.marker == kMarkerEoi) {  // a marker without a segment
      out.insert(out.end(), {0xFF, s.marker});
      continue;
    }
    const size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), parts.rest.begin(), parts.rest.end());
  return out;
}

// Returns the first segment with this marker, or null if there is none. The pointer goes into
// parts.head and becomes invalid when segments are added or removed.
Segment* find(Segments& parts, uint8_t marker) {
  for (Segment& s : parts.head) {
    if (s.marker == marker) return &s;
  }
  return nullptr;
}

void remove_all(Segments& parts, uint8_t marker) {
  std::vector<Segment> kept;
  for (Segment& s : parts.head) {
    if (s.marker != marker) kept.push_back(s);
  }
  parts.head = kept;
}

// The payload is the five letters, three 16-bit fields and the transform byte as the twelfth and
// last byte.
Segment adobe_segment(uint8_t transform) {
  return {kMarkerApp14, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform}};
}

// Sets the component identifiers in SOF and in the first SOS.
void set_component_ids(Segments& parts, const std::vector<uint8_t>& ids) {
  // Scan components are matched to frame components by identifier, so both places have to change
  // together. In the SOF payload the identifiers start at offset 6 and are 3 bytes apart; in rest
  // they start at 5 and are 2 apart. Works only on a SOF0 file with at least as many components as
  // ids.
  Segment* sof = find(parts, kMarkerSof0);
  for (size_t i = 0; i < ids.size(); ++i) {
    sof->payload[6 + 3 * i] = ids[i];
    parts.rest[5 + 2 * i] = ids[i];
  }
}

Bytes encode(const EncodeSpec& spec) { return zv::test::encode_jpeg(spec); }

EncodeSpec spec_of(int w, int h, JpegColor color, std::vector<std::pair<int, int>> sampling = {}) {
  EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color = color;
  spec.sampling = std::move(sampling);
  return spec;
}

// A file without JFIF segment but with an Adobe one, as libjpeg writes RGB,
// CMYK and YCCK.
EncodeSpec adobe_only(EncodeSpec spec) {
  // spec is a copy, so the caller's own spec keeps its settings.
  spec.write_jfif = false;
  spec.write_adobe = true;
  return spec;
}

// ---- Tests ------------------------------------------------------------------

TEST(MarkerParser, FrameScanAndTablesEqualLibjpeg) {
  struct Case {
    const char* name;
    EncodeSpec spec;
  };
  std::vector<Case> cases;
  cases.push_back({"ycc 4:2:0", spec_of(33, 17, JpegColor::kYCbCr)});
  EncodeSpec s422 = spec_of(64, 64, JpegColor::kYCbCr, {{2, 1}, {1, 1}, {1, 1}});
  s422.restart_interval = 3;
  cases.push_back({"ycc 4:2:2 restart 3", s422});
  EncodeSpec s444 = spec_of(40, 24, JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}});
  s444.quality = 97;
  cases.push_back({"ycc 4:4:4 q97", s444});
  cases.push_back({"ycc 4:4:0", spec_of(24, 40, JpegColor::kYCbCr, {{1, 2}, {1, 1}, {1, 1}})});
  EncodeSpec s411 = spec_of(70, 16, JpegColor::kYCbCr, {{4, 1}, {1, 1}, {1, 1}});
  s411.optimize_coding = true;
  s411.restart_in_rows = 1;
  cases.push_back({"ycc 4:1:1 optimised, restart rows", s411});
  cases.push_back({"ycc 3x1", spec_of(30, 8, JpegColor::kYCbCr, {{3, 1}, {1, 1}, {1, 1}})});
  cases.push_back({"gray", spec_of(31, 9, JpegColor::kGray)});
  cases.push_back({"rgb adobe", adobe_only(spec_of(16, 16, JpegColor::kRGB))});
  cases.push_back({"cmyk adobe", adobe_only(spec_of(16, 16, JpegColor::kCMYK))});
  cases.push_back({"ycck adobe", adobe_only(spec_of(20, 12, JpegColor::kYCCK))});
  EncodeSpec prog = spec_of(48, 48, JpegColor::kYCbCr);
  prog.progressive = true;
  cases.push_back({"progressive 4:2:0", prog});
  EncodeSpec prog_gray = spec_of(17, 33, JpegColor::kGray);
  prog_gray.progressive = true;
  prog_gray.restart_interval = 2;
  cases.push_back({"progressive gray restart", prog_gray});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = encode(c.spec);
    Parsed parsed(jpeg);
    ASSERT_NE(parsed.state(), nullptr);
    EXPECT_EQ(parsed.info()->image_type, 1);
    expect_matches_libjpeg(jpeg, parsed.state());
    // The same through stream callbacks that deliver 7 bytes per read.
    zv::test::MemoryStream input{&jpeg, 0, 7};
    // So few bytes per read make the longer segments, such as a 64-entry quantisation table,
    // arrive in many pieces. The result must not depend on where the reads fall.
    const Parsed streamed(&input, static_cast<int32_t>(jpeg.size()));
    ASSERT_NE(streamed.info(), nullptr);
    ASSERT_NE(streamed.state(), nullptr);
    expect_matches_libjpeg(jpeg, streamed.state());
  }
}

TEST(MarkerParser, ColourSpaceRules) {
  EncodeSpec base_spec = spec_of(16, 16, JpegColor::kYCbCr, {{1, 1}, {1, 1}, {1, 1}});
  const Segments base = split(encode(base_spec));
  struct Case {
    const char* name;
    bool app0;
    int adobe;  // -1: no Adobe segment, else its transform byte
    bool rgb_ids;
    uint8_t expected;
  };
  // The cases fix an order of precedence. With APP0 the file is YCbCr, even against an Adobe
  // transform of 0 or the identifiers R G B. Without APP0 the Adobe transform decides: 0 is RGB
  // and 1 is YCbCr, again over the identifiers. Only when both are absent do the identifiers R G B
  // select RGB, and 1 2 3 YCbCr.
  const Case cases[] = {
      {"APP0 and Adobe 0", true, 0, false, kColorSpaceYcbcr},
      {"Adobe 0 without APP0", false, 0, false, kColorSpaceRgb},
      {"Adobe 1 without APP0", false, 1, false, kColorSpaceYcbcr},
      {"ids R G B alone", false, -1, true, kColorSpaceRgb},
      {"ids 1 2 3 alone", false, -1, false, kColorSpaceYcbcr},
      {"APP0 with ids R G B", true, -1, true, kColorSpaceYcbcr},
      {"Adobe 1 with ids R G B", false, 1, true, kColorSpaceYcbcr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segments parts = base;
    if (!c.app0) remove_all(parts, kMarkerApp0);
    // The Adobe segment goes in front of APP0 where both exist, so the expected YCbCr cannot come
    // from the last segment seen winning.
    if (c.adobe >= 0) parts.head.insert(parts.head.begin(), adobe_segment(static_cast<uint8_t>(c.adobe)));
    if (c.rgb_ids) set_component_ids(parts, {'R', 'G', 'B'});
    Parsed parsed(join(parts));
    ASSERT_NE(parsed.state(), nullptr);
    EXPECT_EQ(parsed.state()->color_space, c.expected);
  }

  // Four components: the Adobe transform decides; without Adobe nothing is set.
  const Segments four = split(encode(adobe_only(spec_of(16, 16, JpegColor::kCMYK))));
  struct FourCase {
    int adobe;
    uint8_t expected;
  };
  // Transform 0 gives CMYK and 2 gives YCCK. Without an Adobe segment the parse still succeeds and
  // leaves the colour space unknown, so a caller has to handle that value.
  for (const FourCase c : {FourCase{0, kColorSpaceCmyk}, FourCase{2, kColorSpaceYcck},
                           FourCase{-1, kColorSpaceUnknown}}) {
    SCOPED_TRACE(c.adobe);
    Segments parts = four;
    remove_all(parts, kMarkerApp14);
    if (c.adobe >= 0) parts.head.insert(parts.head.begin(), adobe_segment(static_cast<uint8_t>(c.adobe)));
    Parsed parsed(join(parts));
    ASSERT_NE(parsed.state(), nullptr);
    EXPECT_EQ(parsed.state()->color_space, c.expected);
  }
  Parsed gray(encode(spec_of(8, 8, JpegColor::kGray)));
  ASSERT_NE(gray.state(), nullptr);
  EXPECT_EQ(gray.state()->color_space, kColorSpaceGray);
}

TEST(MarkerParser, FourComponentFilesReleaseTheExtraBlock) {
  const Bytes jpeg = encode(adobe_only(spec_of(16, 16, JpegColor::kCMYK)));
  DecInfo* info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                          static_cast<int32_t>(jpeg.size()), 7, 0);
  // Parsed cannot be used here, because the extra block has to be attached after the record is
  // created and before the headers are parsed. It comes from ZORVIKIVO_OsMalloc because the engine
  // is expected to release it and clear both fields.
  info->extra_block = ZORVIKIVO_OsMalloc(32);
  info->extra_block_flag = 1;
  uint8_t* block = KIVOJ_AllocateStreamBuffer(info->source);
  KIVOJ_StreamWindow window;
  zv::frame::setup_stream_window(&window, info->source, block);
  KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(info, &window);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(info->extra_block, nullptr);
  EXPECT_EQ(info->extra_block_flag, 0);
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
  ZORVIKIVO_DestroyDecInfo(info);
}

TEST(MarkerParser, QualityEstimate) {
  // The example luminance table of the JPEG standard in natural order, which libjpeg scales to
  // make its own tables.
  static const int16_t kK[64] = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  int16_t doubled[64], ones[64], zeros[64];
  for (int i = 0; i < 64; ++i) {
    doubled[i] = static_cast<int16_t>(2 * kK[i]);
    ones[i] = 1;
    zeros[i] = 0;
  }
  // libjpeg's percentage scale is 100 for K itself and 200 for 2K. Below quality 50 the quality is
  // 5000 / scale, so 2K gives 5000 / 200 = 25. A table of ones is reported as 100.
  EXPECT_DOUBLE_EQ(ZvGetQuality(kK), 50.0);
  EXPECT_DOUBLE_EQ(ZvGetQuality(doubled), 25.0);
  EXPECT_DOUBLE_EQ(ZvGetQuality(ones), 100.0);
  // A table of zeros must still give a finite number: the expected value is that of a scale of
  // 999.99, about 5.00005.
  EXPECT_NEAR(ZvGetQuality(zeros), 5000.0 / 999.99, 1e-9);

  // libjpeg's quality 50 writes K itself, 25 writes 2K and 100 writes all ones.
  for (const auto& [quality, expected] : {std::pair{50, 50.0}, {25, 25.0}, {100, 100.0}}) {
    // The exact comparison works because these qualities lose nothing: the largest entry of K is
    // 121, and twice that is 242, still below the baseline limit of 255.
    EncodeSpec spec = spec_of(16, 16, JpegColor::kYCbCr);
    spec.quality = quality;
    Parsed parsed(encode(spec));
    ASSERT_NE(parsed.state(), nullptr);
    EXPECT_DOUBLE_EQ(parsed.info()->quality, expected) << "quality " << quality;
  }
}

TEST(MarkerParser, LenientOrderAndFillBytes) {
  const Bytes jpeg = encode(spec_of(24, 16, JpegColor::kYCbCr));
  const Segments base = split(jpeg);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {  // Huffman tables before the frame header.
    Segments p = base;
    std::vector<Segment> reordered;
    // Two passes instead of a sort keep the order within each group, so only the position of the
    // Huffman tables relative to the rest changes.
    for (const Segment& s : p.head) if (s.marker == kMarkerDht) reordered.push_back(s);
    for (const Segment& s : p.head) if (s.marker != kMarkerDht) reordered.push_back(s);
    p.head = reordered;
    cases.push_back({"DHT before SOF0", join(p)});
  }
  {  // EOI before any frame header is passed over; fill bytes before a marker.
    Bytes b = join(base);
    // Inserted right after SOI. The three last 0xFF bytes stand before the 0xFF of the next
    // marker, so they are read as fill.
    b.insert(b.begin() + 2, {0xFF, 0xD9, 0xFF, 0xFF, 0xFF});
    cases.push_back({"EOI before the frame, fill bytes", b});
  }
  {  // Both quantisation tables in one segment of length 2 + 2 x 65.
    Segments p = base;
    Segment merged{kMarkerDqt, {}};
    for (const Segment& s : p.head) {
      if (s.marker == kMarkerDqt) merged.payload.insert(merged.payload.end(), s.payload.begin(), s.payload.end());
    }
    // Each table is one byte for precision and index plus 64 values, so two tables make 130 bytes
    // and the length field says 132.
    ASSERT_EQ(merged.payload.size() + 2, 132u);
    remove_all(p, kMarkerDqt);
    p.head.insert(p.head.begin(), merged);
    cases.push_back({"one DQT with two tables", join(p)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed(c.bytes);
    ASSERT_NE(parsed.state(), nullptr);
    // The oracle reads the unedited file, since an edit such as the early EOI would stop libjpeg.
    // The edits may change the layout but must not change the parsed state.
    expect_matches_libjpeg(jpeg, parsed.state());
  }

  // A sequential scan header with a partial spectrum is taken as the full one.
  Segments p = base;
  // Offset of the spectral start in rest: marker and length take 4 bytes, the component count 1,
  // and three components 2 each, so it is 11. The spectral end is the byte after it.
  const size_t ss = 4 + 2 * 3 + 1;
  p.rest[ss] = 1;
  p.rest[ss + 1] = 5;
  Parsed parsed(join(p));
  ASSERT_NE(parsed.state(), nullptr);
  EXPECT_EQ(parsed.state()->spectral_start, 0u);
  EXPECT_EQ(parsed.state()->spectral_end, 63u);
}

TEST(MarkerParser, MalformedHeadersFailAndReleaseEverything) {
  EncodeSpec spec = spec_of(24, 16, JpegColor::kYCbCr);
  // Makes the encoder write a DRI segment, which the DRI case needs: find would otherwise return
  // null.
  spec.restart_interval = 2;
  const Segments base = split(encode(spec));
  using Edit = void (*)(Segments&);
  struct Case {
    const char* name;
    Edit edit;
  };
  // SOF payload offsets: 0 precision, 1 and 2 height, 3 and 4 width, 5 component count, then
  // identifier, sampling and table selector per component. 0x7531 is 30001, and sampling 0x15 is 1
  // horizontally and 5 vertically. In rest, 3 is the low length byte, 4 the component count, and 5
  // and 7 the first two identifiers. An EOI after the frame header is refused here, while one
  // before it is passed over in LenientOrderAndFillBytes.
  const Case cases[] = {
      {"width 0", [](Segments& p) { find(p, kMarkerSof0)->payload[3] = 0, find(p, kMarkerSof0)->payload[4] = 0; }},
      {"height 0", [](Segments& p) { find(p, kMarkerSof0)->payload[1] = 0, find(p, kMarkerSof0)->payload[2] = 0; }},
      {"width 30001", [](Segments& p) { find(p, kMarkerSof0)->payload[3] = 0x75, find(p, kMarkerSof0)->payload[4] = 0x31; }},
      {"precision 12", [](Segments& p) { find(p, kMarkerSof0)->payload[0] = 12; }},
      {"five components", [](Segments& p) { find(p, kMarkerSof0)->payload[5] = 5; }},
      {"SOF length", [](Segments& p) { find(p, kMarkerSof0)->payload.push_back(0); }},
      {"sampling 0", [](Segments& p) { find(p, kMarkerSof0)->payload[7] = 0x01; }},
      {"sampling 5", [](Segments& p) { find(p, kMarkerSof0)->payload[7] = 0x15; }},
      {"table selector 4", [](Segments& p) { find(p, kMarkerSof0)->payload[8] = 4; }},
      {"second frame header", [](Segments& p) { p.head.push_back(*find(p, kMarkerSof0)); }},
      {"arithmetic frame", [](Segments& p) { find(p, kMarkerSof0)->marker = 0xC9; }},
      {"lossless frame", [](Segments& p) { find(p, kMarkerSof0)->marker = kMarkerSof3; }},
      {"DHT index 4", [](Segments& p) { find(p, kMarkerDht)->payload[0] = 0x04; }},
      {"DHT AC index 4", [](Segments& p) { find(p, kMarkerDht)->payload[0] = 0x14; }},
      {"DHT counts past the segment", [](Segments& p) { find(p, kMarkerDht)->payload[16] += 100; }},
      {"DHT counts over 255", [](Segments& p) {
         Segment* s = find(p, kMarkerDht);
         // The payload really holds 256 symbols, and 16 lengths with 16 codes each add up to the
         // same number. The segment therefore agrees with itself, and only the total is too high.
         s->payload.resize(17 + 256);
         for (int l = 1; l <= 16; ++l) s->payload[l] = 16;
       }},
      {"DHT remainder", [](Segments& p) { find(p, kMarkerDht)->payload.push_back(0); }},
      {"DQT index 4", [](Segments& p) { find(p, kMarkerDqt)->payload[0] = 0x04; }},
      {"DQT length 131", [](Segments& p) { find(p, kMarkerDqt)->payload.push_back(1); }},
      {"no DQT", [](Segments& p) { remove_all(p, kMarkerDqt); }},
      {"no DHT", [](Segments& p) { remove_all(p, kMarkerDht); }},
      {"no frame header", [](Segments& p) { remove_all(p, kMarkerSof0); }},
      {"DRI length 5", [](Segments& p) { find(p, kMarkerDri)->payload.push_back(0); }},
      {"SOS component count 0", [](Segments& p) { p.rest[4] = 0; }},
      {"SOS component count 5", [](Segments& p) { p.rest[4] = 5; }},
      {"SOS length", [](Segments& p) { p.rest[3] += 1; }},
      {"SOS unknown component", [](Segments& p) { p.rest[5] = 9; }},
      {"SOS component twice", [](Segments& p) { p.rest[7] = p.rest[5]; }},
      {"EOI before the first scan", [](Segments& p) { p.head.push_back({kMarkerEoi, {}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segments parts = base;
    c.edit(parts);
    // The capture covers only the constructor, which does the whole parse, so the lines come from
    // this case alone.
    zv::platform::log_capture_begin();
    Parsed parsed(join(parts));
    const auto lines = zv::platform::log_capture_end();
    EXPECT_EQ(parsed.state(), nullptr);
    bool header_logged = false;
    for (const auto& line : lines) {
      // find returning 0 means that the line starts with this text; a mention further along does
      // not count.
      if (line.tag == "ZJPEG_STAT" && line.text.find("[KIVOJ_ParseHeader:") == 0) header_logged = true;
    }
    EXPECT_TRUE(header_logged);
  }
}

TEST(MarkerParser, TruncatedHeadersFailCleanly) {
  const Bytes jpeg = encode(spec_of(24, 16, JpegColor::kYCbCr));
  const Segments parts = split(jpeg);
  // The SOS header of a three-component scan is 14 bytes: 2 for the marker, then a length of 6 + 2
  // x 3 = 12. The loop stops one byte short of its end, and the check after it shows that exactly
  // this many bytes are enough, with no scan data at all.
  const size_t header_end = jpeg.size() - parts.rest.size() + 14;  // through the SOS header
  for (size_t n = 0; n < header_end; ++n) {
    Parsed parsed(Bytes(jpeg.begin(), jpeg.begin() + n));
    EXPECT_EQ(parsed.state(), nullptr) << "truncated at " << n;
  }
  Parsed whole(Bytes(jpeg.begin(), jpeg.begin() + header_end));
  EXPECT_NE(whole.state(), nullptr);
}

// A second decoder's record starts at its own scan: the header parse passes
// over the scans before it, whatever they carry; the first decoder's record
// (start scan 0) passes over nothing, even with the flag left set.
TEST(MarkerParser, SecondDecoderStartsAtItsScan) {
  EncodeSpec spec = spec_of(32, 32, JpegColor::kYCbCr);
  spec.scans = {{{0}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0}, {{2}, 0, 63, 0, 0}};
  const Bytes jpeg = encode(spec);
  struct Case {
    int32_t flag, start, component;
  };
  // The last case sets a start scan without the flag and must still stop at component 0: the start
  // scan counts only together with the flag.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{1, 1, 1}, Case{1, 2, 2}, Case{0, 2, 0}}) {
    SCOPED_TRACE("flag " + std::to_string(c.flag) + " start " + std::to_string(c.start));
    Parsed parsed(jpeg, c.flag, c.start);
    ASSERT_NE(parsed.state(), nullptr);
    EXPECT_EQ(parsed.state()->comps_in_scan, 1);
    EXPECT_EQ(parsed.state()->cur_comp_info[0]->component_index, c.component);
    EXPECT_EQ(parsed.state()->first_scan_comp_count, 1);
  }
  spec.scans = {{{0}, 0, 63, 0, 0}, {{1, 2}, 0, 63, 0, 0}};
  Parsed flagged(encode(spec), 1, 1);
  ASSERT_NE(flagged.state(), nullptr);
  EXPECT_EQ(flagged.state()->comps_in_scan, 2);
  EXPECT_EQ(flagged.state()->cur_comp_info[0]->component_index, 1);
  EXPECT_EQ(flagged.state()->cur_comp_info[1]->component_index, 2);
  // The count belongs to the scan the record starts at. The first scan in the file has one
  // component here, so a value of 1 would mean that it was taken from the wrong scan.
  EXPECT_EQ(flagged.state()->first_scan_comp_count, 2);
  // A start past the last scan finds no scan to start at.
  Parsed past(encode(spec), 1, 2);
  EXPECT_EQ(past.state(), nullptr);
}

// Pads a file with a COM segment so that its SOF2 marker ends at `offset`.
Bytes with_sof_marker_ending_at(const Bytes& jpeg, size_t offset) {
  Segments parts = split(jpeg);
  // Sums the bytes in front of SOF2: 2 for SOI, and for each segment its payload plus 4 for marker
  // and length.
  size_t before = 2;
  for (const Segment& s : parts.head) {
    if (s.marker == kMarkerSof2) break;
    before += 4 + s.payload.size();
  }
  // With 200 bytes before SOF2 and an offset of 16384, pad is 16178: the COM segment takes 16182
  // bytes, SOF2 starts at 16382 and its marker ends at 16384. offset must be at least before + 6,
  // or the subtraction wraps, and pad must fit the 16-bit length field.
  const size_t pad = offset - 2 - before - 4;  // COM marker and length, then the payload
  parts.head.insert(parts.head.begin(), Segment{kMarkerCom, Bytes(pad, 'x')});
  return join(parts);
}

// Starts at 1 because the header parse has already read the first SOS. It stops at whatever is not
// an SOS, an error included, and moves the state to the end of the scans, so comparisons with the
// first scan have to come before it.
int count_scans(KIVOJ_DecoderInfo* state) {
  int scans = 1;
  int status = kEngineOk;
  while (KIVOJ_ParseNextMarker(state, &status) == kMarkerSos) ++scans;
  return scans;
}

// A progressive file from stream callbacks becomes memory owned by the record;
// the rest of the stream then parses from that memory.
TEST(MarkerParser, ProgressiveCallbackStreamBecomesOwnedMemory) {
  EncodeSpec spec = spec_of(64, 48, JpegColor::kYCbCr);
  spec.progressive = true;
  const Bytes plain = encode(spec);
  // The SOF2 marker ends exactly at the end of the first refill, or a few
  // bytes before it so that the frame header straddles the refill.
  for (size_t marker_end : {size_t{16384}, size_t{16379}}) {
    // At 16379 only the first five bytes after the SOF2 marker lie within 16384 bytes, so the
    // switch to owned memory has to carry over a partly read segment.
    SCOPED_TRACE(marker_end);
    const Bytes jpeg = with_sof_marker_ending_at(plain, marker_end);
    // A file that fits one window would be read completely by the first refill, and the switch in
    // mid-stream would go untested.
    ASSERT_GT(jpeg.size(), static_cast<size_t>(kStreamWindowSize));

    Parsed reference(jpeg);
    ASSERT_NE(reference.state(), nullptr);
    const int scans = count_scans(reference.state());
    EXPECT_GT(scans, 2);

    zv::test::MemoryStream stream{&jpeg, 0, 0};
    const Parsed streamed(&stream, static_cast<int32_t>(jpeg.size()));
    DecInfo* info = streamed.info();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(streamed.state(), nullptr);
    EXPECT_EQ(info->source->kind, static_cast<uint32_t>(ZORVIKIVO_IO_OWNED_MEMORY));
    // The record must still know the refill block after the window has left it, because the block
    // is released separately.
    EXPECT_EQ(info->step.decoder, streamed.block());
    const uint8_t* memory = static_cast<const uint8_t*>(info->source->source);
    // The owned memory starts with the first byte of the file, so bytes consumed before the switch
    // must be in it too.
    EXPECT_EQ(std::memcmp(memory, jpeg.data(), jpeg.size()), 0);
    // The window now reads the owned memory.
    EXPECT_GE(streamed.window().buffer, memory);
    EXPECT_LE(streamed.window().buffer, memory + jpeg.size());
    expect_matches_libjpeg(jpeg, streamed.state());
    // Run after the comparison, since it moves the state past the first scan. An equal count shows
    // that the data after the switch is complete.
    EXPECT_EQ(count_scans(streamed.state()), scans);
  }
}

TEST(MarkerParser, CallbackStreamLongerThanDeclaredIsRefused) {
  EncodeSpec spec = spec_of(64, 48, JpegColor::kYCbCr);
  spec.progressive = true;
  const Bytes jpeg = encode(spec);
  zv::test::MemoryStream stream{&jpeg, 0, 0};
  // The callbacks deliver the whole file though only 100 bytes were declared.
  const Parsed streamed(&stream, 100);
  // Creating the record succeeds, as the declared size is not checked against the stream at that
  // point. The refusal comes during the header parse.
  ASSERT_NE(streamed.info(), nullptr);
  EXPECT_EQ(streamed.state(), nullptr);
}

TEST(MarkerParser, VersionAndThumbnailStub) {
  const char* first = KIVOJ_GetVersion();
  EXPECT_STREQ(first, "1.0.0.20261227");
  EXPECT_STREQ(KIVOJ_GetVersion(), "1.0.0.20261227");
  EXPECT_EQ(KIVOJ_ParseExifThumbnail(), kEngineError);
}

}  // namespace
