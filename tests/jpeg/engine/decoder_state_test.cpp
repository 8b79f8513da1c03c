// Decoder-state life cycle: teardown of everything a state owns, double
// delete, region clones and their parent, status handling, allocation
// failures and the kept-decoder release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/modes/decompress_start.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "frame/stream_window.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/zorvikivo.h"

namespace {

using zv::test::Bytes;
using zv::test::EncodeSpec;
using zv::test::JpegColor;
using namespace zv::jpeg;

// A 40 x 24 image does not fill whole 16 x 16 MCUs: at 4:2:0 it takes 3 MCUs per row and 2 rows,
// with partial ones at the right and bottom.
Bytes small_jpeg(bool progressive = false) {
  EncodeSpec spec;
  spec.width = 40;
  spec.height = 24;
  spec.progressive = progressive;
  return zv::test::encode_jpeg(spec);
}

// A decode-info record over memory with its stream window.
struct Input {
  // The record reads straight from memory, so it is made over the copy in `bytes`, not over the
  // caller's vector, which is often a temporary. The record must exist before the window, which is
  // set up from its source.
  explicit Input(const Bytes& jpeg, uint32_t options = 0) : bytes(jpeg) {
    info = ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_MEMORY, bytes.data(),
                                   static_cast<int32_t>(bytes.size()), 7, options);
    zv::frame::setup_stream_window(&window, info->source, KIVOJ_AllocateStreamBuffer(info->source));
  }
  // States made from this record must be released before it goes: the teardown of a state still
  // looks at the record's midpoints.
  ~Input() { ZORVIKIVO_DestroyDecInfo(info); }
  // A creation attempt consumes header bytes even when it fails, so a loop that retries has to
  // seek back to 0 and set the window up again. Otherwise the next attempt would start in the
  // middle of the stream.
  void rewind() {
    ZORVIKIVO_Seek_IO(info->source, 0, 0);
    zv::frame::setup_stream_window(&window, info->source, KIVOJ_AllocateStreamBuffer(info->source));
  }
  // Must outlive `info`, which points into it; the destructor body destroys the record before this
  // member goes.
  Bytes bytes;
  DecInfo* info = nullptr;
  KIVOJ_StreamWindow window{};
};

// Deleting frees what the state owns but not the state itself, which is why tests can still read
// its fields afterwards. The second call frees the struct, so a state needs both, in this order.
void release(KIVOJ_DecoderInfo* state) {
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
}

// Zeroed block from KIVO_FakeMalloc; plain() below takes its blocks from ZORVIKIVO_OsMalloc. A
// field hung on a state must come from the allocator whose release the teardown uses for it. The
// size is in bytes, not elements: aligned<uint16_t>(8192) holds 4096 entries.
template <typename T>
T* aligned(size_t bytes = sizeof(T)) {
  void* block = KIVO_FakeMalloc(nullptr, bytes);
  std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

// As with aligned(), the argument is a byte count and T only sets the pointer type:
// plain<KIVOJ_MidPoint>(64) is a 64-byte block whatever the size of the struct, enough for a test
// that only stores and frees it.
template <typename T>
T* plain(size_t bytes = sizeof(T)) {
  void* block = ZORVIKIVO_OsMalloc(bytes);
  std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

// A sample array as the sample-row allocator makes it.
uint8_t** sample_array(int rows, int stride) {
  // One pointer more than there are rows; the zero fill leaves it null. sample_array(16, 64) makes
  // 17 pointers and one block of 1024 bytes.
  auto** array = aligned<uint8_t*>(sizeof(uint8_t*) * (rows + 1));
  auto* block = aligned<uint8_t>(static_cast<size_t>(rows * stride));
  // Row r starts r * stride bytes into the single block, so array[0] is also the block's own
  // address and the only way left to free it.
  for (int r = 0; r < rows; ++r) array[r] = block + r * stride;
  return array;
}

// The pointer handed out lies 256 bytes inside the block, so indexes -256 to 1151 are valid. It is
// not the address that was allocated: whoever frees the table has to step back 256 first.
uint8_t* range_limit_table() { return plain<uint8_t>(1408) + 256; }

// Hangs one of every owned block off a parsed state, the way the later
// stages do.
void attach_pipeline(KIVOJ_DecoderInfo* state, DecInfo* info) {
  // Needs a state fresh from KIVOJ_PreInitialize, since it overwrites pointers without releasing
  // what they held and loops over the components already parsed.
  state->main = aligned<KIVOJ_MainController>();
  state->main->row_pointer_list = aligned<uint8_t>(256);
  state->upsample = aligned<KIVOJ_Upsampler>();
  for (int c = 0; c < state->component_count; ++c) {
    state->main->sample_buffer[c] = sample_array(16, 64);
    state->main->second_buffer[c] = sample_array(8, 64);
    state->upsample->row_block[c] = sample_array(2, 64);
    state->comp_info[c].upsampler_row_block = 1;
    state->comp_info[c].idct_multipliers = aligned<uint16_t>(256);
  }
  state->entropy = aligned<KIVOJ_HuffState>();
  // 8192 bytes are 4096 entries of 16 bits, so 4095 is the last valid index; the clone test writes
  // exactly there.
  state->entropy->ac_skip[0] = aligned<uint16_t>(8192);
  state->entropy->ac_skip[1] = aligned<uint16_t>(8192);
  state->coef = aligned<KIVOJ_CoefController>();
  // Ten blocks of 64 coefficients at two bytes each, 1280 bytes.
  state->coef->mcu_buffer[0] = aligned<int16_t>(10 * 64 * 2);
  state->color_stage = aligned<KIVOJ_ColorStage>();
  state->accum_rows[0] = aligned<uint32_t>(400);
  state->accum_rows[1] = aligned<uint32_t>(400);
  state->prog_coef_rows = aligned<int16_t>(1024);
  // Two slots far apart, with the ones between left alone, so a teardown that stops at the first
  // empty slot would leak the second snapshot.
  state->scan_snapshots[0] = plain<KIVOJ_ScanSnapshot>(64);
  state->scan_snapshots[29] = plain<KIVOJ_ScanSnapshot>(64);
  state->range_limit = range_limit_table();
  state->chroma_range_limit = range_limit_table();
  // The count has to match the table: it is what tells how many row records hang off it, here 3
  // behind a table of 3 pointers.
  state->region_map.row_counts[0] = 3;
  state->region_map.records = plain<KIVOJ_EntropyState*>(3 * sizeof(void*));
  for (int r = 0; r < 3; ++r) state->region_map.records[r] = plain<KIVOJ_EntropyState>(64);
  // `records` and scan_records[0] now name one table, so a teardown that frees both without
  // comparing them would free the table and its 3 rows twice.
  state->region_map.scan_records[0] = state->region_map.records;  // the same table twice
  state->region_map.row_counts[5] = 2;
  state->region_map.scan_records[5] = plain<KIVOJ_EntropyState*>(2 * sizeof(void*));
  for (int r = 0; r < 2; ++r) state->region_map.scan_records[5][r] = plain<KIVOJ_EntropyState>(64);
  // Hands an existing block over to the state, which frees it from then on. The assertion is why
  // this helper returns void.
  ASSERT_TRUE(register_owned_block(state, aligned<uint8_t>(100)));
  // Five separate blocks: the table and one for each of its 4 entries. Freeing the table first
  // would lose the entries.
  state->kernel_row_table = plain<uint8_t**>(4 * sizeof(void*));
  for (int i = 0; i < 4; ++i) state->kernel_row_table[i] = plain<uint8_t*>();
  // Hangs off the record, not the state. While midpoints.count is 0 the state's teardown still
  // releases it and clears the pointer.
  info->midpoints.pending = plain<KIVOJ_MidPoint>(64);
}

TEST(DecoderState, EntropyRecordInterval) {
  struct Case {
    uint32_t restart, mcus_per_row, expected;
  };
  // The expected values follow one pattern. No restarts, or one restart per MCU row (40 of 40),
  // gives 16. An interval below 16 is used as it is (6, 15, 1). A larger one gives its greatest
  // common divisor with 16: 24 gives 8, 17 gives 1, 48 gives 16, so that restarts fall on recorded
  // MCUs.
  const Case cases[] = {{0, 40, 16}, {16, 40, 16}, {40, 40, 16}, {6, 40, 6},  {24, 40, 8},
                        {17, 40, 1}, {48, 40, 16}, {1, 40, 1},   {15, 7, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(entropy_record_interval(c.restart, c.mcus_per_row), c.expected)
        << "restart " << c.restart << ", MCUs per row " << c.mcus_per_row;
  }
}

// Fills every kind of owned block, deletes, then checks that pointers and counts were cleared.
// That clearing is what lets the second delete find nothing to free.
TEST(DecoderState, DeleteReleasesEverythingOnceAndTwiceIsHarmless) {
  Input input(small_jpeg());
  KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(state, nullptr);
  attach_pipeline(state, input.info);
  // A companion decoder of a non-interleaved file, with its own record and window.
  Input companion_input(small_jpeg());
  // This state reads through companion_input's record, which companion_input destroys itself. The
  // state's companion therefore gets a separate record below: handing over companion_input.info
  // would destroy one record twice.
  state->companion.state = KIVOJ_PreInitialize(companion_input.info, &companion_input.window);
  ASSERT_NE(state->companion.state, nullptr);
  state->companion.dec_info = ZORVIKIVO_CreateDecInfo(
      ZORVIKIVO_IO_MEMORY, companion_input.bytes.data(),
      static_cast<int32_t>(companion_input.bytes.size()), 7, 0);
  // Allocated because the teardown takes ownership of it; the window member of companion_input
  // could not be freed.
  state->companion.window = plain<KIVOJ_StreamWindow>();
  state->companion.buffer = companion_input.bytes.data();  // memory input: not released

  KIVOJ_DeleteDecoderInfo(state);  // LeakSanitizer and ASan check what is released
  EXPECT_EQ(state->main, nullptr);
  EXPECT_EQ(state->entropy, nullptr);
  EXPECT_EQ(state->comp_info, nullptr);
  EXPECT_EQ(state->marker_flags, nullptr);
  EXPECT_EQ(state->range_limit, nullptr);
  EXPECT_EQ(state->kernel_row_table, nullptr);
  EXPECT_EQ(state->companion.state, nullptr);
  EXPECT_EQ(state->huff_table_block_count, 0u);
  for (auto* table : state->quant_tables) EXPECT_EQ(table, nullptr);
  for (auto* table : state->region_map.scan_records) EXPECT_EQ(table, nullptr);
  EXPECT_EQ(input.info->midpoints.pending, nullptr);
  KIVOJ_DeleteDecoderInfo(state);
  ZORVIKIVO_OsFree(state);
  KIVOJ_DeleteDecoderInfo(nullptr);
}

// With count at 1 the midpoint belongs to the record's slots, and `pending` is only a second
// pointer to it. Freeing it with the state would make the record's own release a double free.
TEST(DecoderState, KeptMidpointsAreNotReleasedWithTheState) {
  Input input(small_jpeg());
  KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(state, nullptr);
  KIVOJ_MidPoint* midpoint = plain<KIVOJ_MidPoint>(64);
  input.info->midpoints.slots[0] = midpoint;
  input.info->midpoints.pending = midpoint;
  input.info->midpoints.count = 1;
  release(state);
  EXPECT_EQ(input.info->midpoints.pending, midpoint);  // the record's destructor releases the slot
}

TEST(DecoderState, RegionCloneSharesTablesAndOwnsItsRecords) {
  Input input(small_jpeg());
  KIVOJ_DecoderInfo* parent = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(parent, nullptr);
  attach_pipeline(parent, input.info);
  parent->region_map.interval = 8;
  input.info->midpoints.count = 1;  // keep the pending midpoint across the clones

  // Both delete functions must tell borrowed blocks from owned ones, so each gets a clone of the
  // same parent. The second round also shows that the first left the parent usable.
  for (bool region_delete : {false, true}) {
    SCOPED_TRACE(region_delete ? "KIVOJ_RegionDeleteDecoderInfo" : "KIVOJ_DeleteDecoderInfo");
    KIVOJ_DecoderInfo* clone = KIVOJ_RegionPreInitialize(input.info, &input.window, parent);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->quant_tables[0], parent->quant_tables[0]);
    EXPECT_EQ(clone->dc_huff_tables[0], parent->dc_huff_tables[0]);
    EXPECT_EQ(clone->huff_table_block_count, parent->huff_table_block_count);
    EXPECT_EQ(clone->region_map.interval, 8u);
    EXPECT_EQ(clone->image_width, parent->image_width);
    ASSERT_NE(clone->marker_flags, parent->marker_flags);
    EXPECT_EQ(std::memcmp(clone->marker_flags, parent->marker_flags, sizeof(KIVOJ_MarkerFlags)), 0);
    // Private component records: the clone's writes never reach the parent.
    ASSERT_NE(clone->comp_info, parent->comp_info);
    // The current-component pointers must be rebased onto the clone's own array. Copied as they
    // are, they would still lead to the parent's records.
    EXPECT_EQ(clone->cur_comp_info[1], clone->comp_info + 1);
    clone->comp_info[0].scaled_width = 1234;
    EXPECT_NE(parent->comp_info[0].scaled_width, 1234);
    // What the scan set-up of a clone borrows from the kept parent.
    clone->entropy = aligned<KIVOJ_HuffState>();
    // Copies the table pointers, not the tables. The clone then owns its entropy struct but not
    // what ac_skip points to, and its teardown has to free the one and leave the other.
    std::memcpy(clone->entropy->ac_skip, parent->entropy->ac_skip, sizeof(parent->entropy->ac_skip));
    clone->range_limit = parent->range_limit;
    clone->chroma_range_limit = parent->chroma_range_limit;
    clone->region_map.records = parent->region_map.records;
    if (region_delete) {
      KIVOJ_RegionDeleteDecoderInfo(clone);
    } else {
      KIVOJ_DeleteDecoderInfo(clone);
    }
    ZORVIKIVO_OsFree(clone);
    // The parent's tables are intact (ASan reports any use of a released block).
    EXPECT_GT(parent->quant_tables[0]->quantval[0], 0);
    EXPECT_GT(parent->dc_huff_tables[0]->bits[2] + parent->dc_huff_tables[0]->bits[3], 0);
    EXPECT_EQ(parent->comp_info[1].component_index, 1);
    // Touches the shared blocks in place: index -1 lies inside the range table because its pointer
    // is 256 bytes in, and 4095 is the last skip entry.
    parent->range_limit[-1] = 0;
    parent->entropy->ac_skip[0][4095] = 7;
    parent->region_map.records[2] = parent->region_map.records[2];
  }
  // Back to 0 so that the parent's teardown frees the pending midpoint. No slot holds it, so with
  // the count left at 1 it would leak.
  input.info->midpoints.count = 0;
  release(parent);  // ASan reports a second release of anything the clones freed
}

TEST(DecoderState, StatusAfterCreation) {
  // A cancel that landed before the state was made is kept; so does a clone.
  for (const auto& [options, expected] : {std::pair{0u, kDecStatusCancelled},
                                          std::pair{kDecOptKeepRegionMap, kDecStatusCancelled}}) {
    Input input(small_jpeg(), options);
    input.info->status.store(kDecStatusCancelled);
    KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(input.info, &input.window);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(input.info->status.load(), expected) << "options " << options;
    // The state keeps the option bit itself, not a 0 or 1.
    EXPECT_EQ(state->keep_decoder, options & kDecOptKeepRegionMap);

    input.info->status.store(kDecStatusCancelled);
    KIVOJ_DecoderInfo* clone = KIVOJ_RegionPreInitialize(input.info, &input.window, state);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(input.info->status.load(), kDecStatusCancelled);
    release(clone);
    // A status other than the cancel is replaced: creating the clone turns 3 into
    // kDecStatusRunning, while the cancel above survived the same call.
    input.info->status.store(3);
    clone = KIVOJ_RegionPreInitialize(input.info, &input.window, state);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(input.info->status.load(), kDecStatusRunning);
    release(clone);
    release(state);
  }
}

TEST(DecoderState, AllocationFailuresLeaveNothingBehind) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    Input input(small_jpeg(progressive));
    bool created = false;
    // Fails the first allocation, then the second, and so on, until an attempt gets through
    // because the failing position lies beyond its last allocation. The limit of 100 only stops a
    // creation that never succeeds.
    for (int n = 1; n < 100 && !created; ++n) {
      input.rewind();
      zv_set_error(kZvErrorNone);
      // Armed just before the call and disarmed right after it, so the clone made below and the
      // next rewind run with normal allocation.
      zv::frame::os_fail_malloc_at(n);
      KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(input.info, &input.window);
      zv::frame::os_fail_malloc_at(0);
      if (n == 1) {
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(zv_get_error(), kZvErrorOutOfMemory);
      }
      if (state != nullptr) {
        created = true;
        KIVOJ_DecoderInfo* clone = KIVOJ_RegionPreInitialize(input.info, &input.window, state);
        if (clone != nullptr) release(clone);
        release(state);
      }
    }
    EXPECT_TRUE(created);
  }
  // Clone creation failures.
  Input input(small_jpeg());
  KIVOJ_DecoderInfo* parent = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(parent, nullptr);
  // Expects a clone to need at least three allocations, each of them fatal when it fails. The same
  // parent serves all rounds, so a failed clone that freed a shared table would show up when the
  // parent is released.
  for (int n = 1; n <= 3; ++n) {
    zv::frame::os_fail_malloc_at(n);
    KIVOJ_DecoderInfo* clone = KIVOJ_RegionPreInitialize(input.info, &input.window, parent);
    zv::frame::os_fail_malloc_at(0);
    EXPECT_EQ(clone, nullptr) << "failing allocation " << n;
    if (clone != nullptr) release(clone);
  }
  release(parent);
}

TEST(DecoderState, GeometryFailureOfInitializeReleasesTheState) {
  Input input(small_jpeg());
  // A sample size together with a 0 x 0 request cannot give an output size. The failure comes
  // after the state was made, so KIVOJ_Initialize has to free it: the caller gets null and has
  // nothing to release.
  input.info->sample_size = 2;
  KIVOJ_OutputRequest request{0, 0, nullptr, 0, 0};  // zero request with a sample size
  EXPECT_EQ(KIVOJ_Initialize(input.info, &input.window, &request), nullptr);
  EXPECT_EQ(KIVOJ_Initialize(nullptr, &input.window, &request), nullptr);
}

TEST(DecoderState, OwnedBlockListIsBounded) {
  Input input(small_jpeg());
  KIVOJ_DecoderInfo* state = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(state, nullptr);
  // A new state starts with an empty list, so exactly kOwnedBlockSlots blocks fit. The refused one
  // after them must not move the count, which the teardown goes by.
  for (int i = 0; i < kOwnedBlockSlots; ++i) {
    ASSERT_NE(alloc_owned_block(state, 32), nullptr) << "block " << i;
  }
  EXPECT_EQ(alloc_owned_block(state, 32), nullptr);  // released at once, not leaked
  EXPECT_EQ(state->owned_block_count, static_cast<uint32_t>(kOwnedBlockSlots));
  release(state);
}

TEST(DecoderState, DestroyJpegInfoReleasesTheKeptDecoder) {
  EXPECT_EQ(KIVOJ_DestroyJpegInfo(nullptr), 0);
  EXPECT_EQ(ZORVIKIVO_DestroyJpegInfo(nullptr), 0);
  Input input(small_jpeg());
  EXPECT_EQ(KIVOJ_DestroyJpegInfo(input.info), 1);
  // Storing the state here gives it to the record. The destroy call frees its contents and the
  // struct and clears the pointer, so there is no release() here. It returns 1 for any record,
  // with or without a kept decoder, and 0 for null.
  input.info->kept_decoder = KIVOJ_PreInitialize(input.info, &input.window);
  ASSERT_NE(input.info->kept_decoder, nullptr);
  EXPECT_EQ(ZORVIKIVO_DestroyJpegInfo(input.info), 1);
  EXPECT_EQ(input.info->kept_decoder, nullptr);
  EXPECT_EQ(KIVOJ_DestroyJpegInfo(input.info), 1);
}

}  // namespace

namespace {

struct InitCase {
  const char* name;
  EncodeSpec spec;
};

std::vector<InitCase> init_cases() {
  std::vector<InitCase> cases;
  EncodeSpec base;
  base.width = 40;
  base.height = 24;
  cases.push_back({"4:2:0", base});
  // At 4:4:4 the image has 5 x 3 MCUs, so a restart every 6 falls inside a row rather than at its
  // start.
  EncodeSpec restart = base;
  restart.sampling = {{1, 1}, {1, 1}, {1, 1}};
  restart.restart_interval = 6;
  cases.push_back({"4:4:4 restart 6", restart});
  // One component makes each MCU a single block, 15 in all. The interval of 24 is longer than the
  // scan, yet still feeds the record interval.
  EncodeSpec gray = base;
  gray.color = JpegColor::kGray;
  gray.restart_interval = 24;
  cases.push_back({"gray restart 24", gray});
  EncodeSpec progressive = base;
  progressive.progressive = true;
  cases.push_back({"progressive", progressive});
  return cases;
}

TEST(DecoderState, InitializeOverACorpus) {
  for (const InitCase& c : init_cases()) {
    for (uint32_t divisor : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.name) + " 1/" + std::to_string(divisor));
      Input input(zv::test::encode_jpeg(c.spec));
      const uint32_t w = c.spec.width / divisor;
      const uint32_t h = c.spec.height / divisor;
      std::vector<uint8_t> pixels(4u * w * h);
      // The last three values are the output buffer and the size asked for. The image size fields
      // start at 0 and are filled in by the call, as checked below.
      KIVOJ_OutputRequest request{0, 0, pixels.data(), w, h};
      KIVOJ_DecoderInfo* state = KIVOJ_Initialize(input.info, &input.window, &request);
      // Sequential colour frames at 1/2 decode in one-pass mode: the set-up
      // refuses them while its row decoder is not built.
      const bool one_pass = divisor == 2 && !c.spec.progressive && c.spec.color != JpegColor::kGray;
      if (one_pass && one_pass_row_decoder(false) == nullptr) {
        EXPECT_EQ(state, nullptr);
        continue;
      }
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(request.image_width, static_cast<uint32_t>(c.spec.width));
      EXPECT_EQ(request.image_height, static_cast<uint32_t>(c.spec.height));
      EXPECT_EQ(input.info->output_width, static_cast<int32_t>(w));
      EXPECT_EQ(input.info->output_height, static_cast<int32_t>(h));
      EXPECT_EQ(state->output_width, w);
      EXPECT_EQ(state->scale_code, divisor == 1 ? 0u : 1u);
      EXPECT_EQ(state->output_row, pixels.data());
      EXPECT_EQ(state->region_map.interval,
                entropy_record_interval(state->restart_interval, state->mcus_per_row));
      ASSERT_NE(state->kernel_row_table, nullptr);
      for (int i = 0; i < 4; ++i) EXPECT_NE(state->kernel_row_table[i], nullptr);
      release(state);
    }
  }
}

TEST(DecoderState, InitializeAllocationFailuresLeaveNothingBehind) {
  for (const InitCase& c : init_cases()) {
    SCOPED_TRACE(c.name);
    Input input(zv::test::encode_jpeg(c.spec));
    std::vector<uint8_t> pixels(4u * c.spec.width * c.spec.height);
    // The first position whose failure no longer matters. A value of 11 means that ten attempts
    // failed before it, the least the check below accepts.
    int created_at = 0;
    for (int n = 1; n < 400 && created_at == 0; ++n) {
      input.rewind();
      // Made anew each time because the call writes to it.
      KIVOJ_OutputRequest request{0, 0, pixels.data(), static_cast<uint32_t>(c.spec.width),
                                  static_cast<uint32_t>(c.spec.height)};
      zv::frame::os_fail_malloc_at(n);
      KIVOJ_DecoderInfo* state = KIVOJ_Initialize(input.info, &input.window, &request);
      zv::frame::os_fail_malloc_at(0);
      if (state != nullptr) {
        created_at = n;
        release(state);
      }
    }
    // Every allocation of the creation failed once; LeakSanitizer checks each attempt.
    EXPECT_GT(created_at, 10);
  }
}


// A region clone of a kept decoder: its own geometry, the parent's tables,
// released before the parent.
TEST(DecoderState, RegionInitializeFromAKeptDecoder) {
  EncodeSpec spec;
  spec.width = 64;
  spec.height = 48;
  Input input(zv::test::encode_jpeg(spec), kDecOptKeepRegionMap);
  std::vector<uint8_t> pixels(4u * 64 * 48);
  KIVOJ_OutputRequest request{0, 0, pixels.data(), 64, 48};
  KIVOJ_DecoderInfo* parent = KIVOJ_Initialize(input.info, &input.window, &request);
  ASSERT_NE(parent, nullptr);
  // From here the record owns the parent. The destroy call at the end frees it, and a release() as
  // well would free it twice.
  input.info->kept_decoder = parent;
  input.info->region.flag = 1;
  input.info->region.x = 16;
  input.info->region.y = 16;
  input.info->region.width = 32;
  input.info->region.height = 16;
  input.info->sample_size = 1;
  input.info->status.store(kDecStatusCancelled);
  // The region's colour drivers are not built yet: until they are, the start
  // refuses the clone (its rows would stay blank), releasing what it made.
  const bool drivers_built = color_driver_function(ColorDriver::kYccFastPartial) != nullptr &&
                             color_driver_function(ColorDriver::kYccAccuratePartial) != nullptr;
  // Two rounds, so that the second runs on a parent that has already been through one refused
  // clone.
  for (int round = 0; round < 2 && !drivers_built; ++round) {
    KIVOJ_StreamWindow window{};
    zv::frame::setup_stream_window(&window, input.info->source,
                            KIVOJ_AllocateStreamBuffer(input.info->source));
    KIVOJ_OutputRequest region_request{0, 0, pixels.data(), 32, 16};
    EXPECT_EQ(KIVOJ_RegionInitialize(input.info, &window, &region_request, parent), nullptr);
  }
  for (int round = 0; round < 2 && drivers_built; ++round) {
    KIVOJ_StreamWindow window{};
    zv::frame::setup_stream_window(&window, input.info->source,
                            KIVOJ_AllocateStreamBuffer(input.info->source));
    KIVOJ_OutputRequest region_request{0, 0, pixels.data(), 32, 16};
    KIVOJ_DecoderInfo* clone = KIVOJ_RegionInitialize(input.info, &window, &region_request, parent);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(input.info->status.load(), kDecStatusCancelled);
    EXPECT_EQ(clone->region_level, kRegionClone);
    // The height leads: 16 of 48 rows is a third, and a third of 64 is 21, not the 32 asked for.
    EXPECT_EQ(clone->output_width, 21u);  // 16 x 64 / 48 by plain division
    EXPECT_EQ(clone->output_height, 16u);
    EXPECT_EQ(clone->region_map.cols, 1u);  // (16 + 4 MCUs per row) / 16
    EXPECT_EQ(clone->region_map.rows, 6u);  // 3 MCU rows x V 2
    EXPECT_EQ(clone->quant_tables[0], parent->quant_tables[0]);
    EXPECT_NE(clone->comp_info, parent->comp_info);
    ASSERT_NE(clone->kernel_row_table, nullptr);
    release(clone);
  }
  // Every failing allocation of a clone's creation releases the clone.
  int created_at = 0;
  // Without the drivers no attempt can succeed, so the loop runs to its limit and created_at stays
  // 0. That is why the check after it depends on drivers_built.
  for (int n = 1; n < 200 && created_at == 0; ++n) {
    KIVOJ_StreamWindow window{};
    zv::frame::setup_stream_window(&window, input.info->source,
                            KIVOJ_AllocateStreamBuffer(input.info->source));
    KIVOJ_OutputRequest region_request{0, 0, pixels.data(), 32, 16};
    zv::frame::os_fail_malloc_at(n);
    KIVOJ_DecoderInfo* clone = KIVOJ_RegionInitialize(input.info, &window, &region_request, parent);
    zv::frame::os_fail_malloc_at(0);
    if (clone != nullptr) {
      created_at = n;
      release(clone);
    }
  }
  if (drivers_built) {
    EXPECT_GT(created_at, 5);
  }
  // The parent's tables must have survived every clone, finished or abandoned.
  EXPECT_GT(parent->quant_tables[0]->quantval[0], 0);
  EXPECT_EQ(KIVOJ_DestroyJpegInfo(input.info), 1);
}

}  // namespace
