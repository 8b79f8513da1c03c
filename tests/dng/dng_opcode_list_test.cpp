// Opcode lists: parsing (count, exact end, records reaching past the list),
// the id table, the version, optional and preview rules, unknown opcodes,
// the byte order kept across parsing, the warp query, the quadrant runner,
// and the opcode areas; a list inside a built DNG read through its
// IFD, with exiftool naming the builder's opcodes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_ifd.h"
#include "dng/dng_opcode.h"
#include "dng/dng_opcode_area.h"
#include "dng/dng_opcode_bad_pixels.h"
#include "dng/dng_opcode_gain_map.h"
#include "dng/dng_opcode_lens.h"
#include "dng/dng_stream.h"
#include "tests/common/dng_raw_builder.h"
#include "tests/dng/dng_opcode_fixture.h"

namespace zv::test {
namespace {

using namespace zv::dng;

// Reported when the list itself does not add up. Faults in an opcode's own parameters carry that
// opcode's constructor name instead, which lets the tests tell the two apart.
constexpr const char kListError[] = "Error parsing opcode list";

// A valid parameter block for cases where the contents do not matter. Its counterpart with an
// empty table is the one the MapTable constructor refuses.
OpcodeParams map_table_100_200() { return map_table_params({}, {100, 200}); }

TEST(DngOpcodeList, ParsesToTheExactEnd) {
  struct Case {
    const char* name;
    OpcodeBytes list;
    // Unsigned, so a shorter count is written as a wrapped value: adding static_cast<uint32_t>(-2)
    // to the size gives size - 2.
    uint32_t byteCountDelta;  // added to the list's size
    const char* error;        // null: parses
    size_t opcodes;
  };
  const OpcodeBytes two = OpcodeListBuilder().add(kOpcodeMapTable, map_table_100_200()).add(77, OpcodeParams().u32(5)).build();
  // A list is a 4-byte count followed by records, each a 16-byte header (id, version, flags,
  // parameter count) and its parameters. Parsing has to stop exactly at the given byte count, so
  // spare bytes are refused just like missing ones. build(n) stores n as the count whatever was
  // added, and trailing() appends raw bytes.
  const Case cases[] = {
      {"count 0 in 4 bytes", OpcodeListBuilder().build(), 0, nullptr, 0},
      {"two records", two, 0, nullptr, 2},
      {"ends before the byte count", OpcodeListBuilder().add(77, {}).trailing({0, 0}).build(), 0, kListError, 0},
      {"byte count shorter than the records", two, static_cast<uint32_t>(-2), kListError, 0},
      {"count 0 in 8 bytes", OpcodeListBuilder().trailing({0, 0, 0, 0}).build(), 0, kListError, 0},
      {"more records counted than stored", OpcodeListBuilder().add(77, {}).build(2), 0, kListError, 0},
      // A parameter count reaching past the list is refused before the
      // parameters are allocated or read.
      {"parameters past the list",
       OpcodeListBuilder().add_counted(77, 0xFFFFFFF0u, OpcodeParams().u32(1)).build(), 0, kListError, 0},
      {"header past the list", OpcodeListBuilder().trailing({0, 0, 0, 77, 1, 3}).build(1), 0, kListError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngDecoder d;
    ListSource src(c.list);
    ZorviDngOpcodeList list(2);
    const uint32_t bytes = src.size + c.byteCountDelta;
    if (c.error == nullptr) {
      list.parse(d, *src.stream, bytes, src.offset);
      EXPECT_EQ(list.opcodes.size(), c.opcodes);
      // The number given to the list's constructor is passed on to its opcodes.
      for (const auto& op : list.opcodes) EXPECT_EQ(op->stage, 2u);
    } else {
      expect_dng_error([&] { list.parse(d, *src.stream, bytes, src.offset); }, kDngErrBadFormat, c.error);
    }
  }
}

// The second parse drops the three old opcodes, appends 77 and then fails on the empty table,
// leaving one. Nothing is rolled back, so a caller that catches the error and goes on must clear
// the list or it will apply a partial one.
TEST(DngOpcodeList, ParseReplacesTheContentsAndKeepsWhatWasAppendedBeforeAFailure) {
  ZorviDngDecoder d;
  ZorviDngOpcodeList list(1);
  ListSource a(OpcodeListBuilder().add(77, {}).add(78, {}).add(79, {}).build());
  list.parse(d, *a.stream, a.size, a.offset);
  ASSERT_EQ(list.opcodes.size(), 3u);
  ListSource b(OpcodeListBuilder().add(77, {}).add(kOpcodeMapTable, map_table_params({}, {})).build());
  expect_dng_error([&] { list.parse(d, *b.stream, b.size, b.offset); }, kDngErrBadFormat,
                   "ZorviDngOpcodeMapTable::ZorviDngOpcodeMapTable 2");
  ASSERT_EQ(list.opcodes.size(), 1u);
  EXPECT_EQ(list.opcodes[0]->opcodeId, 77u);
  list.clear();
  EXPECT_TRUE(list.isEmpty());
}

TEST(DngOpcodeList, EveryIdGetsItsClass) {
  struct Case {
    uint32_t id;
    OpcodeParams params;
    bool (*is)(const ZorviDngOpcode*);
  };
  // Four rows by four columns, so the per-row and per-column opcodes below need four values each.
  OpcodeArea area;
  area.b = 4;
  area.r = 4;
  GainGrid grid;
  grid.gains = {1.0f};
  // The lambdas capture nothing and so convert to plain function pointers. dynamic_cast gives null
  // for another class, which turns a wrong entry in the id table into a failed check. Ids 0 and 14
  // have no class of their own and become the unknown opcode, with or without parameters.
  const Case cases[] = {
      {kOpcodeWarpRectilinear, warp_rectilinear_params({RectilinearSet()}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeWarpRectilinear*>(o) != nullptr; }},
      {kOpcodeWarpFisheye, warp_fisheye_params({{1, 0, 0, 0}}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeWarpFisheye*>(o) != nullptr; }},
      {kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0, 0}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeFixVignetteRadial*>(o) != nullptr; }},
      {kOpcodeFixBadPixelsConstant, bad_pixels_constant_params(0, 0),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeFixBadPixelsConstant*>(o) != nullptr; }},
      {kOpcodeFixBadPixelsList, bad_pixels_list_params(0, {{1, 1}}, {}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeFixBadPixelList*>(o) != nullptr; }},
      {kOpcodeTrimBounds, trim_bounds_params(0, 0, 2, 2),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeTrimBounds*>(o) != nullptr; }},
      {kOpcodeMapTable, map_table_100_200(),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeMapTable*>(o) != nullptr; }},
      {kOpcodeMapPolynomial, map_polynomial_params({}, {0, 1}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeMapPolynomial*>(o) != nullptr; }},
      {kOpcodeGainMap, gain_map_params({}, grid),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeGainMap*>(o) != nullptr; }},
      {kOpcodeDeltaPerRow, per_line_params(area, {1, 2, 3, 4}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeDeltaPerRow*>(o) != nullptr; }},
      {kOpcodeDeltaPerColumn, per_line_params(area, {1, 2, 3, 4}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeDeltaPerColumn*>(o) != nullptr; }},
      {kOpcodeScalePerRow, per_line_params(area, {1, 2, 3, 4}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeScalePerRow*>(o) != nullptr; }},
      {kOpcodeScalePerColumn, per_line_params(area, {1, 2, 3, 4}),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeScalePerColumn*>(o) != nullptr; }},
      {0, OpcodeParams().u32(1).u32(2),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeUnknown*>(o) != nullptr; }},
      {14, OpcodeParams(),
       [](const ZorviDngOpcode* o) { return dynamic_cast<const ZorviDngOpcodeUnknown*>(o) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ZorviDngDecoder d;
    // Version, flags and stage get values that differ from each other, so header fields read in
    // the wrong order would be noticed.
    auto list = parse_list(d, one_opcode(c.id, c.params, 0x01020000, 6), 3);
    ASSERT_EQ(list->opcodes.size(), 1u);
    const ZorviDngOpcode* op = list->opcodes[0].get();
    EXPECT_TRUE(c.is(op));
    EXPECT_EQ(op->opcodeId, c.id);
    EXPECT_EQ(op->dngVersion, 0x01020000u);
    EXPECT_EQ(op->flags, 6u);
    // This mark separates parsed opcodes from those built in code, for which the version rule does
    // not hold.
    EXPECT_TRUE(op->wasReadFromStream);
    EXPECT_EQ(op->stage, 3u);
  }
}

TEST(DngOpcodeList, UnknownOpcodesKeepTheirParametersAndDoNothing) {
  ZorviDngDecoder d;
  auto list = parse_list(d, one_opcode(200, OpcodeParams().u32(0xA1B2C3D4u).u16(7)));
  const auto* op = dynamic_cast<const ZorviDngOpcodeUnknown*>(list->opcodes[0].get());
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(op->dataSize, 6u);
  // The parameters stay as raw file bytes, most significant first: the 16-bit 7 is kept as 0, 7.
  // The size is asserted beforehand so that memcmp does not read past the data.
  const uint8_t want[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0, 7};
  EXPECT_EQ(std::memcmp(op->data.data(), want, 6), 0);
  auto img = random_image16(4, 5, 1, 3);
  const RawSamples before = samples_of(*img);
  list->doApply(d, img.get());
  EXPECT_EQ(compare_image(*img, before), "");
}

// The version and flag rules, with an unknown id and a MapTable that sets
// every sample to 200.
TEST(DngOpcodeList, VersionOptionalAndPreviewRules) {
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t version, flags;
    bool forPreview;
    const char* error;  // null: applies (or skips) without error
    bool changes;       // the MapTable ran
    // The decoder's isPreview is set only when an opcode was really left out for the preview, not
    // merely because a preview was asked for.
    bool setsPreview;
  };
  const Case cases[] = {
      {"unknown id, 1.3", 90, 0x01030000, 0, false, nullptr, false, false},
      {"unknown id, 1.5, optional", 90, 0x01050000, 1, false, nullptr, false, false},
      {"unknown id, 1.5", 90, 0x01050000, 0, false, "ZorviDngOpcode::aboutToApply 1", false, false},
      {"map, 1.4", kOpcodeMapTable, 0x01040000, 0, false, nullptr, true, false},
      {"map, 1.4.0.1, optional", kOpcodeMapTable, 0x01040001, 1, false, nullptr, false, false},
      {"map, 1.5", kOpcodeMapTable, 0x01050000, 0, false, "ZorviDngOpcode::aboutToApply 1", false, false},
      {"map, skip for preview, preview", kOpcodeMapTable, 0x01030000, 2, true, nullptr, false, true},
      {"map, skip for preview, full decode", kOpcodeMapTable, 0x01030000, 2, false, nullptr, true, false},
      {"map, preview skip before the version", kOpcodeMapTable, 0x01050000, 2, true, nullptr, false, true},
      {"map, other flag bits ignored", kOpcodeMapTable, 0x01030000, 0xFFFFFFFCu, true, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorviDngDecoder d;
    d.forPreview = c.forPreview;
    // A table with the single entry 200 also serves inputs past its end, so the 5s in the image
    // turn into 200.
    const OpcodeParams params = c.id == kOpcodeMapTable ? map_table_params({}, {200}) : OpcodeParams();
    auto list = parse_list(d, one_opcode(c.id, params, c.version, c.flags));
    auto img = image16(3, 3, 1, [](int32_t, int32_t, uint32_t) { return 5u; });
    if (c.error != nullptr) {
      // The list was already parsed without complaint; the version is judged only when an opcode
      // is about to be applied.
      expect_dng_error([&] { list->doApply(d, img.get()); }, kDngErrBadFormat, c.error);
      continue;
    }
    list->doApply(d, img.get());
    EXPECT_EQ(at16(*img, 2, 2), c.changes ? 200 : 5);
    EXPECT_EQ(d.isPreview, c.setsPreview);
  }
  // An opcode built in code may need any version.
  ZorviDngDecoder d;
  // Only aboutToApply is called, so the null table is never looked up.
  ZorviDngOpcodeMapTable built(ZorviDngAreaSpec(), nullptr, 0);
  built.dngVersion = 0x02000000;
  EXPECT_TRUE(built.aboutToApply(d));
}

// Opcode lists are stored big-endian whatever the file's order, so the parser switches the stream.
// If it did not switch back, also when an opcode throws, whatever is read next from the same
// stream would come out with its bytes swapped.
TEST(DngOpcodeList, ByteOrderIsKeptAcrossParsingAndTheWarpQuery) {
  const OpcodeBytes good = OpcodeListBuilder().add(kOpcodeMapTable, map_table_100_200()).build();
  const OpcodeBytes bad = OpcodeListBuilder().add(kOpcodeMapTable, map_table_params({}, {})).build();
  for (bool big : {false, true}) {
    for (const OpcodeBytes* list : {&good, &bad}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + (list == &bad ? ", failing" : ""));
      ZorviDngDecoder d;
      ListSource src(*list);
      if (big) src.stream->setBigEndian();
      ZorviDngOpcodeList l(1);
      // run_dng catches the failure of the bad list, so the byte order can be checked afterwards
      // in both cases.
      run_dng([&] { l.parse(d, *src.stream, src.size, src.offset); });
      EXPECT_EQ(src.stream->isLittleEndian(), !big);
      run_dng([&] { ZorviDngOpcodeList::haveWarpOpcode(&d, *src.stream, src.size, src.offset); });
      EXPECT_EQ(src.stream->isLittleEndian(), !big);
    }
  }
}

// The query walks the records in order and stops at the first warp. Opcodes ahead of the warp are
// built on the way, so their parameter faults still surface, while the warp is recognised by its
// id alone.
TEST(DngOpcodeList, WarpQuery) {
  OpcodeArea area;
  // Two rows, so the DeltaPerRow case with one value is refused.
  area.b = area.r = 2;
  struct Case {
    const char* name;
    OpcodeBytes list;
    bool warp;
    const char* error;
  };
  const Case cases[] = {
      {"empty", OpcodeListBuilder().build(), false, nullptr},
      {"no warp", OpcodeListBuilder().add(kOpcodeMapTable, map_table_100_200()).add(55, {}).build(), false, nullptr},
      {"fisheye after a map",
       OpcodeListBuilder().add(kOpcodeMapTable, map_table_100_200()).add(kOpcodeWarpFisheye, warp_fisheye_params({{1, 0, 0, 0}})).build(),
       true, nullptr},
      // The warp answers before its own parameters are looked at.
      {"rectilinear with bad parameters", OpcodeListBuilder().add(kOpcodeWarpRectilinear, OpcodeParams().u32(9)).build(),
       true, nullptr},
      {"a bad opcode before the warp",
       OpcodeListBuilder().add(kOpcodeDeltaPerRow, per_line_params(area, {1})).add(kOpcodeWarpRectilinear, {}).build(),
       false, "ZorviDngOpcodeDeltaPerRow::ZorviDngOpcodeDeltaPerRow 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListSource src(c.list);
    ZorviDngDecoder d;
    if (c.error != nullptr) {
      expect_dng_error([&] { ZorviDngOpcodeList::haveWarpOpcode(&d, *src.stream, src.size, src.offset); },
                       kDngErrBadFormat, c.error);
      continue;
    }
    EXPECT_EQ(ZorviDngOpcodeList::haveWarpOpcode(&d, *src.stream, src.size, src.offset), c.warp);
    // The decoder is optional here. The repeated call also shows that the query goes by the given
    // offset and not by where the last read left the stream.
    EXPECT_EQ(ZorviDngOpcodeList::haveWarpOpcode(nullptr, *src.stream, src.size, src.offset), c.warp);
  }
  // The form without arguments asks the opcodes already held by the list, and an empty list has no
  // warp.
  EXPECT_FALSE(ZorviDngOpcodeList(1).haveWarpOpcode());
}

// Records the rectangles it is given; fails on request.
class RecordingOpcode : public ZorviDngInplaceOpcode {
 public:
  RecordingOpcode() : ZorviDngInplaceOpcode(99, kOpcodeBuiltVersion, 0) {}
  // Runs once before the image is split, which makes it the place to turn down an image before any
  // worker has touched it.
  uint32_t getBufferPixelType(uint32_t t) override {
    ++prepared;
    if (refuseType) Throw_dng_error(kDngErrBadFormat, nullptr, "refused", true);
    return t;
  }
  // Runs on several threads at once. The rectangle is recorded before the failure test, so failing
  // areas are counted too.
  void processArea(ZorviDngDecoder&, ZorviDngImage*, ZorviDngRect* area) override {
    {
      // Guards just the vector and is released before the throw below, so a failing worker does
      // not hold up the others.
      std::lock_guard<std::mutex> lock(mutex);
      areas.push_back(*area);
    }
    // Fails just the areas that do not start at the left edge. Of four quadrants the two right
    // ones throw and the two left ones finish, which covers several failures in one run.
    if (failIn != 0 && area->l != 0) Throw_dng_error(failIn, nullptr, nullptr, true);
  }
  std::mutex mutex;
  std::vector<ZorviDngRect> areas;
  std::atomic<int> prepared{0};
  bool refuseType = false;
  // The error code to raise; 0 means that no area fails.
  int32_t failIn = 0;
};

// The workers finish in no fixed order, so the rectangles are searched for instead of compared by
// position.
bool has_area(const std::vector<ZorviDngRect>& v, const ZorviDngRect& r) {
  for (const ZorviDngRect& x : v)
    if (x == r) return true;
  return false;
}

TEST(DngOpcodeList, InplaceRunnerSplitsIntoQuadrantsAndCarriesFailures) {
  ZorviDngDecoder d;
  auto img = random_image16(3, 5, 1, 1);
  RecordingOpcode op;
  op.doApply(d, img.get());
  EXPECT_EQ(op.prepared.load(), 1);
  ASSERT_EQ(op.areas.size(), 4u);
  // The split points are the halves rounded down: 3 / 2 = 1 for the rows and 5 / 2 = 2 for the
  // columns. The lower and right parts take the odd row and column, and together the four cover
  // each pixel once.
  for (const ZorviDngRect& r : {ZorviDngRect(0, 0, 1, 2), ZorviDngRect(0, 2, 1, 5), ZorviDngRect(1, 0, 3, 2),
                                ZorviDngRect(1, 2, 3, 5)}) {
    EXPECT_TRUE(has_area(op.areas, r)) << r.t << " " << r.l << " " << r.b << " " << r.r;
  }
  RecordingOpcode failing;
  failing.failIn = kDngErrMemory;
  // The exceptions start in workers, so the runner has to carry one over to the calling thread
  // with its code intact.
  const DngOutcome out = run_dng([&] { failing.doApply(d, img.get()); });
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.code, kDngErrMemory);
  EXPECT_EQ(failing.areas.size(), 4u) << "every worker runs to its end before the failure is raised";
  // A refused image never reaches the workers.
  RecordingOpcode refusing;
  refusing.refuseType = true;
  EXPECT_TRUE(run_dng([&] { refusing.doApply(d, img.get()); }).threw);
  EXPECT_TRUE(refusing.areas.empty());
}

TEST(DngAreaSpec, ReadsAndChecks) {
  struct Case {
    const char* name;
    OpcodeArea a;
    const char* error;
    uint32_t rowPitch, colPitch;  // after reading
  };
  const auto area = [](int32_t t, int32_t l, int32_t b, int32_t r, uint32_t planes, uint32_t rp, uint32_t cp) {
    OpcodeArea a;
    a.t = t, a.l = l, a.b = b, a.r = r, a.planes = planes, a.rowPitch = rp, a.colPitch = cp;
    return a;
  };
  // The number in the detail names the check: 1 planes, 2 zero pitch, 3 a pitch other than 1 on an
  // empty area, 4 an extent past int32. For (10, 20, 13, 22) the extents are 3 and 2, so the
  // pitches 100 and 0xFFFFFFFF become 3 and 2. That selects the same pixels, since either way only
  // the first row and column are hit, and it keeps later pitch sums small. INT32_MAX - (-2) no
  // longer fits an int32, so the width has to be computed in a wider type.
  const Case cases[] = {
      {"plain", area(0, 0, 10, 10, 1, 2, 3), nullptr, 2, 3},
      {"no planes", area(0, 0, 10, 10, 0, 1, 1), "ZorviDngAreaSpec::getData 1", 0, 0},
      {"zero row pitch", area(0, 0, 10, 10, 1, 0, 1), "ZorviDngAreaSpec::getData 2", 0, 0},
      {"zero column pitch", area(0, 0, 10, 10, 1, 1, 0), "ZorviDngAreaSpec::getData 2", 0, 0},
      {"empty area, pitches 1", area(5, 5, 5, 9, 1, 1, 1), nullptr, 1, 1},
      {"empty area, pitch 2", area(0, 0, 0, 0, 1, 2, 1), "ZorviDngAreaSpec::getData 3", 0, 0},
      {"pitches clamped to the extents", area(10, 20, 13, 22, 1, 100, 0xFFFFFFFFu), nullptr, 3, 2},
      {"height past int32", area(INT32_MIN, 0, INT32_MAX, 4, 1, 1, 1), "ZorviDngAreaSpec::getData 4", 0, 0},
      {"width past int32", area(0, -2, 4, INT32_MAX, 1, 1, 1), "ZorviDngAreaSpec::getData 4", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpcodeParams p;
    put_area(p, c.a);
    // The stream takes a plain char pointer, hence the casts. It is given the address of the bytes
    // held by p, so p is declared first and outlives it.
    ZorviDngStream s(reinterpret_cast<char*>(const_cast<uint8_t*>(p.data().data())), p.size());
    // Within a list the parser selects this order; a spec read on its own needs it set by hand.
    s.setBigEndian();
    ZorviDngAreaSpec spec;
    if (c.error != nullptr) {
      expect_dng_error([&] { spec.getData(s); }, kDngErrBadFormat, c.error);
      continue;
    }
    spec.getData(s);
    // Clamping touches the pitches only, and the area stays as it was stored.
    EXPECT_EQ(spec.area, ZorviDngRect(c.a.t, c.a.l, c.a.b, c.a.r));
    EXPECT_EQ(spec.rowPitch, c.rowPitch);
    EXPECT_EQ(spec.colPitch, c.colPitch);
  }
}

TEST(DngAreaSpec, OverlapKeepsThePitchGrid) {
  struct Case {
    ZorviDngRect area;
    uint32_t rowPitch, colPitch;
    ZorviDngRect tile, want;
  };
  // The result starts at the first grid line inside the tile and ends one past the last one, so a
  // loop can step from its corner by the pitch. In the last case the rows are -5, -3, -1, 1, 3:
  // the first at or after 0 is 1, the last before 5 is 3, giving 1..4. Starting at the tile's own
  // edge instead would hit the rows 0, 2 and 4, which the opcode does not select.
  const Case cases[] = {
      {{10, 10, 20, 20}, 3, 4, {0, 0, 15, 100}, {10, 10, 14, 19}},     // rows 10, 13; columns 10, 14, 18
      {{10, 10, 20, 20}, 3, 4, {11, 15, 100, 100}, {13, 18, 20, 19}},  // rows 13, 16, 19; column 18
      {{10, 10, 20, 20}, 3, 4, {11, 11, 13, 14}, {0, 0, 0, 0}},        // no pitched row in the tile
      {{10, 10, 20, 20}, 1, 1, {30, 30, 40, 40}, {0, 0, 0, 0}},        // apart
      {{0, 0, 0, 0}, 1, 1, {3, 4, 5, 6}, {3, 4, 5, 6}},                // empty area: the tile
      {{-5, -5, 5, 5}, 2, 2, {0, 0, 10, 10}, {1, 1, 4, 4}},            // grid from the area's corner
  };
  for (const Case& c : cases) {
    ZorviDngAreaSpec spec;
    // The fields are set directly, so the checks and clamping of getData play no part here.
    spec.area = c.area;
    spec.rowPitch = c.rowPitch;
    spec.colPitch = c.colPitch;
    const ZorviDngRect o = spec.getOverlap(c.tile);
    EXPECT_EQ(o, c.want) << o.t << " " << o.l << " " << o.b << " " << o.r;
  }
}

TEST(DngOpcodeList, ListOfABuiltDngThroughItsIfd) {
  RawLayout l;
  l.width = 8;
  l.height = 6;
  const RawSamples samples = random_samples(48, 16, 4);
  GainGrid grid;
  grid.gains = {2.0f};
  // The gain map is the one opcode with a visible effect inside the image. The warp is the
  // identity and the vignette has a gain of 1, so the expected values stay simple.
  const OpcodeBytes list = OpcodeListBuilder()
                               .add(kOpcodeGainMap, gain_map_params({}, grid))
                               .add(kOpcodeWarpRectilinear, warp_rectilinear_params({RectilinearSet()}))
                               .add(kOpcodeFixVignetteRadial, vignette_params({0, 0, 0, 0, 0}))
                               .build();
  for (TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kBig ? "big-endian file" : "little-endian file");
    l.order = order;
    // The list goes in as untyped bytes, so the file's byte order leaves it alone and the same
    // bytes serve both rounds.
    const TiffFile file = build_raw_dng(l, samples, {}, [&](TiffIfd& ifd) { ifd.undefined(51009, list); });
    // The outside check runs only where the tool is installed; the rest of the test does not
    // depend on it.
    if (have_exiftool()) {
      EXPECT_EQ(exiftool_tags(file, false)["IFD0:OpcodeList2"], "GainMap, WarpRectilinear, FixVignetteRadial");
    }
    RawFixture f(file);
    // Asserted because the count is used as the list's byte count below, where a wrong one would
    // merely show up as a parse error.
    ASSERT_EQ(f.ifd.opcodeList2Count, list.size());
    ZorviDngDecoder d;
    ZorviDngOpcodeList parsed(2);
    parsed.parse(d, *f.fs.stream, f.ifd.opcodeList2Count, f.ifd.opcodeList2Offset);
    ASSERT_EQ(parsed.opcodes.size(), 3u);
    // The decoder goes on reading the file from this stream, so the file's own order has to be
    // back after the list.
    EXPECT_EQ(f.fs.stream->isLittleEndian(), order == TiffOrder::kLittle);
    EXPECT_TRUE(ZorviDngOpcodeList::haveWarpOpcode(&d, *f.fs.stream, f.ifd.opcodeList2Count, f.ifd.opcodeList2Offset));
    // The gain doubles; the identity warp copies row 1 into row 0.
    auto img = image16(6, 8, 1, [&](int32_t y, int32_t x, uint32_t) { return samples[y * 8 + x] / 2; });
    // The vignette takes its centre from these bounds and would do nothing without them.
    set_image_bounds(d, 6, 8);
    parsed.doApply(d, img.get());
    // The input was halved so that doubling cannot clip: 65535 becomes 32767 and then 65534. The
    // integer halving drops the lowest bit, so the expected value repeats it instead of using the
    // sample itself.
    EXPECT_EQ(at16(*img, 1, 1), samples[1 * 8 + 1] / 2 * 2);
    // With 6 rows the warp's rows clamp to 1..2, so row 0 shows row 1. This tells that the warp
    // ran, as the gain alone would have left row 0 with its own values.
    EXPECT_EQ(at16(*img, 0, 1), at16(*img, 1, 1));
  }
}

}  // namespace
}  // namespace zv::test
