// Two-thread row sharing (dualdecode_jpeg): two decoder states over the same
// bytes take iMCU rows in turn and write one output buffer; the result must
// equal the single-thread decode byte for byte, whoever decoded which row,
// with every iMCU row decoded exactly once. Also the schedules that reach
// every branch (the other thread finished first, one thread held back), the
// states the decode refuses, cancellation and corrupt data, and the
// hand-off query between a paired publisher and consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/dec_info.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "frame/stream_window.h"
#include "jpeg/decoder/engine/dc_records.h"
#include "jpeg/decoder/engine/decoder_state.h"
#include "jpeg/decoder/engine/engine_results.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/jpeg/opened_state.h"
#include "tests/jpeg/sampling_cases.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/kivoj_engine.h"
#include "zorvi/kivoj_rows.h"
#include "zorvi/zorvikivo_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Kind;
using zv::jpeg::kEngineError;
using zv::jpeg::kRowDone;

constexpr uint8_t kFill = 0x5C;

uint32_t bytes_per_pixel(int32_t format) { return format == ZV_COLOR_RGB565 ? 2 : 4; }

using CheckHook = zv::test::CheckHook;

// ---- schedules ------------------------------------------------------------

enum class Schedule {
  kFree,        // both threads at once, as the system schedules them
  kHeld,        // the first thread holds its first row until the second has decoded one
  kFirstAlone,  // the first task runs to its end, then the second
};

const char* schedule_name(Schedule s) {
  switch (s) {
    case Schedule::kFree: return "free";
    case Schedule::kHeld: return "held";
    case Schedule::kFirstAlone: return "first alone";
  }
  return "?";
}

// The held schedule: the check function (called before every iMCU row a
// thread decodes or skips) keeps the first thread at its first row until
// the second thread has claimed a row of its own (or ended), so that both decode rows
// and the first one then finds its rows behind the other's. The wait is
// bounded: a fault shows as a failed expectation, never as a hang.
struct Hold {
  DecInfo* first = nullptr;   // the first thread's record
  DecInfo* parent = nullptr;  // whose lock guards the claims
  const int32_t* claims = nullptr;
  size_t claim_count = 0;
  bool released = false;      // touched by the first thread only
  std::atomic<bool> entered{false};  // the first thread holds its first row
  std::atomic<bool> second_ended{false};
};
Hold g_hold;

int32_t hold_first_row(DecInfo* dec, int32_t) {
  if (dec != g_hold.first || g_hold.released) return 1;
  g_hold.released = true;
  g_hold.entered.store(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // The second row claimed: by the second thread, which decodes it.
    ZORVIKIVO_OsThreadMutex_Lock(&g_hold.parent->family_lock);
    const bool claimed = g_hold.claim_count < 2 || g_hold.claims[1] != 0;
    ZORVIKIVO_OsThreadMutex_Unlock(&g_hold.parent->family_lock);
    if (claimed || g_hold.second_ended.load()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 1;
}

struct DualRun {
  KIVOJ_DualDecodeTask task[2]{};
  std::vector<uint8_t> pixels;
  uint32_t imcu_rows = 0;
  bool opened = false;
};

// Decodes `parent`'s input at w x h on two threads.
DualRun run_dual(DecInfo* parent, uint32_t w, uint32_t h, int32_t resize, Schedule schedule) {
  DualRun run;
  run.pixels.assign(size_t{w} * h * bytes_per_pixel(parent->output_format), kFill);
  std::memset(&parent->hand_off, 0, sizeof(parent->hand_off));
  const CheckHook hook = schedule == Schedule::kHeld ? hold_first_row : nullptr;
  zv::test::TwoThreadTasks two(parent, run.pixels.data(), w, h, resize, hook);
  if (!two.opened()) return run;
  run.opened = true;
  run.imcu_rows = two.first().state()->total_imcu_rows;
  KIVOJ_DualDecodeTask* tasks = two.task;
  if (schedule == Schedule::kFirstAlone) {
    dualdecode_jpeg(&tasks[0]);
    dualdecode_jpeg(&tasks[1]);
    run.task[0] = tasks[0];
    run.task[1] = tasks[1];
    return run;
  }
  g_hold.first = schedule == Schedule::kHeld ? two.first().dec() : nullptr;
  g_hold.parent = parent;
  g_hold.claims = two.claims().data();
  g_hold.claim_count = two.claims().size();
  g_hold.released = false;
  g_hold.entered.store(false);
  g_hold.second_ended.store(false);
  std::thread first([&] { dualdecode_jpeg(&tasks[0]); });
  if (schedule == Schedule::kHeld) {
    // The second thread starts once the first has claimed the first row.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_hold.entered.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  std::thread second([&] {
    dualdecode_jpeg(&tasks[1]);
    g_hold.second_ended.store(true);
  });
  first.join();
  second.join();
  run.task[0] = tasks[0];
  run.task[1] = tasks[1];
  return run;
}

std::vector<uint8_t> single_thread(Kind kind, const Bytes& jpeg, int32_t format, uint32_t options,
                                   uint32_t w, uint32_t h) {
  zv::test::Input input(kind, jpeg, static_cast<uint32_t>(format), options);
  std::vector<uint8_t> out(size_t{w} * h * bytes_per_pixel(format), kFill);
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(input.dec(), out.data(), w, h), 1);
  return out;
}

// The two threads' image equals the single-thread decode's at every block
// scale, in the packed formats and rotations, with and without restart
// markers, over memory and path inputs, under every schedule; each iMCU row
// is decoded by exactly one thread.
TEST(TwoThreadDecode, EqualsTheSingleThreadDecodeByteForByte) {
  constexpr uint32_t kW = 200, kH = 168;  // a short last iMCU row for 4:2:0
  struct Output {
    int32_t format;
    uint32_t options;
  };
  const Output outputs[] = {{ZV_COLOR_RGBA8888, 0}, {ZV_COLOR_RGB565, 0}, {ZV_COLOR_BGRA8888, 4}};
  for (const zv::test::SamplingCase& s : zv::test::kBaselineSamplings) {
    for (int restart : {0, 5}) {
      const Bytes jpeg = zv::test::encode_case(s, kW, kH, restart);
      for (uint32_t denom : {1u, 2u, 4u, 8u}) {
        const uint32_t w = (kW + denom - 1) / denom, h = (kH + denom - 1) / denom;
        for (const Output& o : outputs) {
          for (Kind kind : {Kind::kMemory, Kind::kPath}) {
            // The other formats and the turn change only the writers: one
            // input kind is enough for them.
            if (kind == Kind::kPath && o.format != ZV_COLOR_RGBA8888) continue;
            const bool turned = (o.options & 4) != 0;
            const uint32_t cw = turned ? h : w, ch = turned ? w : h;
            const std::vector<uint8_t> want = single_thread(kind, jpeg, o.format, o.options, cw, ch);
            for (Schedule schedule : {Schedule::kFree, Schedule::kHeld, Schedule::kFirstAlone}) {
              SCOPED_TRACE(std::string(s.name) + " restart " + std::to_string(restart) + " 1/" +
                           std::to_string(denom) + " format " + std::to_string(o.format) +
                           " options " + std::to_string(o.options) + " " +
                           zv::test::kind_name(kind) + " " + schedule_name(schedule));
              zv::test::Input parent(kind, jpeg, static_cast<uint32_t>(o.format), o.options);
              const DualRun run = run_dual(parent.dec(), cw, ch, denom == 1 ? 0 : 1, schedule);
              ASSERT_TRUE(run.opened);
              EXPECT_EQ(run.task[0].result, 1);
              EXPECT_EQ(run.task[1].result, 1);
              EXPECT_EQ(run.task[0].rows_decoded + run.task[1].rows_decoded, run.imcu_rows);
              if (schedule == Schedule::kFirstAlone) {
                // The second thread finds every row claimed and moves to the end.
                EXPECT_EQ(run.task[1].rows_decoded, 0u);
                EXPECT_EQ(run.task[1].took_over, 1);
              }
              if (schedule == Schedule::kHeld) {
                EXPECT_GT(run.task[0].rows_decoded, 0u);
                EXPECT_GT(run.task[1].rows_decoded, 0u);
              }
              const uint32_t bpp = bytes_per_pixel(o.format);
              ASSERT_EQ(run.pixels, want)
                  << zv::test::first_difference(run.pixels, want, bpp, cw);
            }
          }
        }
      }
    }
  }
}

// States the two threads cannot share are refused before anything is
// decoded: the output stays as it was and both results are 0. Stream
// callbacks are refused too: the clones share them, and two threads would
// read one stream at once. Also a
// cancelled parent and a claim array shorter than the image.
TEST(TwoThreadDecode, RefusesWhatItCannotShare) {
  zv::test::EncodeSpec spec;
  spec.width = 96;
  spec.height = 80;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  spec.progressive = true;
  const Bytes progressive = zv::test::encode_jpeg(spec);
  struct Case {
    const char* name;
    const Bytes* jpeg;
    int32_t format;
    uint32_t w, h;
    int32_t resize;
    Kind kind = Kind::kMemory;
  };
  const Case cases[] = {
      {"planar output", &jpeg, ZV_COLOR_YUV420, 96, 80, 0},
      {"progressive file", &progressive, ZV_COLOR_RGBA8888, 96, 80, 0},
      {"reduced scale with the full-size controller", &jpeg, ZV_COLOR_RGBA8888, 48, 40, 0},
      {"full size with the reduced-scale controller", &jpeg, ZV_COLOR_RGBA8888, 96, 80, 1},
      {"output smaller than the scaled image", &jpeg, ZV_COLOR_RGBA8888, 60, 50, 0},
      {"stream callbacks (one stream for both threads)", &jpeg, ZV_COLOR_RGBA8888, 96, 80, 0,
       Kind::kStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::test::Input parent(c.kind, *c.jpeg, static_cast<uint32_t>(c.format), 0);
    const DualRun run = run_dual(parent.dec(), c.w, c.h, c.resize, Schedule::kFree);
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.task[0].result, 0);
    EXPECT_EQ(run.task[1].result, 0);
    EXPECT_EQ(run.task[0].rows_decoded + run.task[1].rows_decoded, 0u);
    for (uint8_t byte : run.pixels) ASSERT_EQ(byte, kFill);
  }

  zv::test::Input parent(Kind::kMemory, jpeg, ZV_COLOR_RGBA8888, 0);
  std::vector<uint8_t> out(96 * 80 * 4, kFill);
  zv::test::OpenedState a(parent.dec(), out.data(), 96, 80);
  ASSERT_NE(a.state(), nullptr);
  std::vector<int32_t> claims(a.state()->total_imcu_rows, 0);
  KIVOJ_DualDecodeTask task{};
  task.state = a.state();
  task.parent = parent.dec();
  task.row_claims = claims.data();
  task.row_claim_count = static_cast<uint32_t>(claims.size() - 1);
  dualdecode_jpeg(&task);
  EXPECT_EQ(task.result, 0);
  EXPECT_EQ(task.rows_decoded, 0u);
  // A cancelled parent stops both threads before their first row.
  task.row_claim_count = static_cast<uint32_t>(claims.size());
  parent.dec()->status.store(kDecStatusCancelled);
  dualdecode_jpeg(&task);
  EXPECT_EQ(task.result, 0);
  EXPECT_EQ(task.rows_decoded, 0u);
  for (uint8_t byte : out) ASSERT_EQ(byte, kFill);
  parent.dec()->status.store(kDecStatusRunning);
  // Null tasks and tasks without a state or parent do nothing.
  EXPECT_EQ(dualdecode_jpeg(nullptr), 0);
  KIVOJ_DualDecodeTask empty{};
  EXPECT_EQ(dualdecode_jpeg(&empty), 0);
}

// Corrupt entropy data in the middle of the image: the single-thread decode
// fails, and so does the two-thread decode (neither thread reports success
// past the row nobody could decode).
TEST(TwoThreadDecode, CorruptDataFailsBothThreads) {
  zv::test::EncodeSpec spec;
  spec.width = 128;
  spec.height = 160;
  Bytes jpeg = zv::test::encode_jpeg(spec);
  // Ones over a stretch of the scan: codes longer than 16 bits.
  const size_t middle = jpeg.size() / 2;
  for (size_t i = middle; i < middle + 64; ++i) jpeg[i] = 0xFF, jpeg[++i] = 0x00;
  {
    zv::test::Input input(Kind::kMemory, jpeg, ZV_COLOR_RGBA8888, 0);
    std::vector<uint8_t> out(128 * 160 * 4);
    ASSERT_EQ(ZORVIKIVO_DecodeJPEG(input.dec(), out.data(), 128, 160), 0);
  }
  for (Schedule schedule : {Schedule::kFree, Schedule::kHeld, Schedule::kFirstAlone}) {
    SCOPED_TRACE(schedule_name(schedule));
    zv::test::Input parent(Kind::kMemory, jpeg, ZV_COLOR_RGBA8888, 0);
    const DualRun run = run_dual(parent.dec(), 128, 160, 0, schedule);
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.task[0].result, 0);
    EXPECT_EQ(run.task[1].result, 0);
  }
}

// Damage near the bottom, where the decode goes on over zeroed MCUs: a
// thread that skips through it stops its part at once (its position is
// then inside the row), and the other thread decodes the rest, so the image
// still equals the single-thread one. Here the second thread meets garbage
// before a restart marker in the first row while the first holds that row.
TEST(TwoThreadDecode, SkipThroughDamageNearTheBottomEndsThatThreadOnly) {
  for (const zv::test::SamplingCase& s : zv::test::kBaselineSamplings) {
    SCOPED_TRACE(s.name);
    Bytes jpeg = zv::test::encode_case(s, 64, 48, 2);
    // Garbage before the first restart marker of the scan.
    size_t rst = 0;
    for (size_t i = 2; i + 1 < jpeg.size() && rst == 0; ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD0) rst = i;
    }
    ASSERT_NE(rst, 0u);
    const Bytes garbage(24, 0x3B);
    jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(rst), garbage.begin(), garbage.end());
    // Scales at which every row lies within the rows the damage rule spares.
    for (uint32_t denom : {4u, 8u}) {
      SCOPED_TRACE("1/" + std::to_string(denom));
      const uint32_t w = 64 / denom, h = 48 / denom;
      const std::vector<uint8_t> want =
          single_thread(Kind::kMemory, jpeg, ZV_COLOR_RGBA8888, 0, w, h);
      for (Schedule schedule : {Schedule::kFree, Schedule::kHeld, Schedule::kFirstAlone}) {
        SCOPED_TRACE(schedule_name(schedule));
        zv::test::Input parent(Kind::kMemory, jpeg, ZV_COLOR_RGBA8888, 0);
        const DualRun run = run_dual(parent.dec(), w, h, denom == 1 ? 0 : 1, schedule);
        ASSERT_TRUE(run.opened);
        EXPECT_EQ(run.task[0].result, 1);
        EXPECT_EQ(run.task[1].result, 1);
        ASSERT_EQ(run.pixels, want) << zv::test::first_difference(run.pixels, want, 4, w);
      }
    }
  }
}

// ---- the hand-off query ----------------------------------------------------

uint32_t valid_bits(const KIVOJ_DecoderInfo* s) {
  const int32_t n = s->entropy->bits_left;
  const uint32_t mask = n >= 32 ? ~0u : (1u << n) - 1u;
  return s->entropy->bit_buffer & mask;
}

// A publisher and a consumer state of one file, paired through a parent
// record: the answers of KIVOJ_LookUpOtherThread for every relation of the
// consumer's row to the published one, and a consumer moved to the
// published position decodes the row exactly as the publisher does.
TEST(TwoThreadDecode, LookUpOtherThreadThroughPairedStates) {
  zv::test::EncodeSpec spec;
  spec.width = 112;
  spec.height = 192;  // 4:2:0: 12 iMCU rows
  spec.restart_interval = 9;
  const Bytes jpeg = zv::test::encode_jpeg(spec);
  for (Kind kind : {Kind::kMemory, Kind::kPath}) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    zv::test::Input parent(kind, jpeg, ZV_COLOR_RGBA8888, 0);
    std::vector<uint8_t> out_p(112 * 192 * 4), out_c(112 * 192 * 4);
    zv::test::OpenedState pub(parent.dec(), out_p.data(), 112, 192);
    zv::test::OpenedState con(parent.dec(), out_c.data(), 112, 192);
    KIVOJ_DecoderInfo* p = pub.state();
    KIVOJ_DecoderInfo* c = con.state();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(c, nullptr);
    // Unpaired: no hand-off in force.
    EXPECT_EQ(KIVOJ_LookUpOtherThread(p), kEngineError);
    pub.dec()->hand_off_role = kHandOffPublisher;
    pub.dec()->hand_off_partner = con.dec();
    con.dec()->hand_off_role = kHandOffConsumer;
    con.dec()->hand_off_partner = pub.dec();

    EXPECT_EQ(KIVOJ_LookUpOtherThread(c), 302);  // nothing published yet
    // The publisher skips to iMCU row 3 and publishes there.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KIVOJ_SkipSingleiMcu(p), kRowDone);
    ASSERT_EQ(p->output_imcu_row, 3u);
    EXPECT_EQ(KIVOJ_LookUpOtherThread(p), 301);
    EXPECT_EQ(parent.dec()->hand_off.published_row, 3u);

    c->output_imcu_row = 2;
    EXPECT_EQ(KIVOJ_LookUpOtherThread(c), 303);  // the other thread is further on
    c->output_imcu_row = 4;
    EXPECT_EQ(KIVOJ_LookUpOtherThread(c), 305);  // the published row is behind
    c->output_imcu_row = 3;
    c->input_imcu_row = 3;
    EXPECT_EQ(KIVOJ_LookUpOtherThread(c), 304);  // moved to the published position
    ASSERT_EQ(c->entropy->bits_left, p->entropy->bits_left);
    EXPECT_EQ(valid_bits(c), valid_bits(p));
    EXPECT_EQ(c->input_source->position - c->stream_window->available,
              p->input_source->position - p->stream_window->available);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->entropy->last_dc_val[i], p->entropy->last_dc_val[i]);
    EXPECT_EQ(c->entropy->restarts_to_go, p->entropy->restarts_to_go);
    EXPECT_EQ(c->marker_flags->next_restart_number, p->marker_flags->next_restart_number);

    // From there both decode the rest of the image to the same DC predictors
    // and positions, row after row.
    for (uint32_t row = 3; row < p->total_imcu_rows; ++row) {
      SCOPED_TRACE("iMCU row " + std::to_string(row));
      const int rp = KIVOJ_SkipSingleiMcu(p);
      const int rc = KIVOJ_SkipSingleiMcu(c);
      ASSERT_EQ(rp, rc);
      for (int i = 0; i < 4; ++i) ASSERT_EQ(c->entropy->last_dc_val[i], p->entropy->last_dc_val[i]);
      ASSERT_EQ(c->input_source->position - c->stream_window->available,
                p->input_source->position - p->stream_window->available);
    }

    // The publisher publishes only in the upper half, and stops when its
    // partner says so.
    p->output_imcu_row = p->total_imcu_rows / 2 - 1;
    EXPECT_EQ(KIVOJ_LookUpOtherThread(p), kEngineError);
    p->output_imcu_row = 1;
    con.dec()->hand_off_stop.store(1);
    EXPECT_EQ(KIVOJ_LookUpOtherThread(p), 302);
    // A published position outside the input is not taken.
    parent.dec()->hand_off.published_row = 5;
    parent.dec()->hand_off.stream_position = static_cast<int32_t>(jpeg.size()) + 1;
    c->output_imcu_row = 5;
    const uint32_t bits_before = c->entropy->bit_buffer;
    EXPECT_EQ(KIVOJ_LookUpOtherThread(c), kEngineError);
    EXPECT_EQ(c->entropy->bit_buffer, bits_before);
    // Unpair before the records go.
    pub.dec()->hand_off_partner = nullptr;
    con.dec()->hand_off_partner = nullptr;
  }
}

}  // namespace
