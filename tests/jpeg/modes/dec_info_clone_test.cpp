// Decode-info record clones: what a clone takes from its parent, by input
// kind; registration in the parent's 32 child slots (also from many threads
// at once); cancellation reaching registered clones only; and clones over the
// parent's memory destroyed in any order leaving the parent intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "jpeg/decoder/modes/dec_info_clone.h"
#include "tests/common/buffers.h"
#include "tests/common/input_kinds.h"
#include "tests/oracle/jpeg_oracle.h"
#include "zorvi/zorvikivo_decode.h"
#include "zorvi/zorvikivo_probe.h"
#include "zorvi/zv_decode.h"

namespace {

using zv::test::Bytes;
using zv::test::Kind;

constexpr int kW = 96, kH = 64;
constexpr uint32_t kRgba = 7;

Bytes fixture() {
  zv::test::EncodeSpec spec;
  spec.width = kW;
  spec.height = kH;
  return zv::test::encode_jpeg(spec);
}

std::vector<uint8_t> decode_whole(DecInfo* dec) {
  std::vector<uint8_t> out(size_t{kW} * kH * 4, 0);
  EXPECT_EQ(ZORVIKIVO_DecodeJPEG(dec, out.data(), kW, kH), 1);
  return out;
}

TEST(DecInfoClone, TakesParentFieldsAndDecodesTheSamePicture) {
  const Bytes jpeg = fixture();
  for (Kind kind : zv::test::kKinds) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    zv::test::Input input(kind, jpeg, kRgba, 0x400);
    DecInfo* parent = input.dec();
    ASSERT_NE(parent, nullptr);
    parent->image_width = kW;
    parent->image_height = kH;
    parent->output_width = 48;
    parent->output_height = 32;
    parent->image_type = ZORVIKIVO_IMAGE_JPEG;
    DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(parent, 1, 2, 30, 40, 2);
    if (kind == Kind::kFile) {
      // A caller's FILE cannot be opened again.
      EXPECT_EQ(clone, nullptr);
      EXPECT_EQ(parent->family.count, 0);
      continue;
    }
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->source, parent->source);
    EXPECT_EQ(clone->source->kind, parent->source->kind);
    EXPECT_EQ(clone->output_format, static_cast<int32_t>(kRgba));
    EXPECT_EQ(clone->options, 0x400u);
    EXPECT_EQ(clone->image_width, kW);
    EXPECT_EQ(clone->image_height, kH);
    EXPECT_EQ(clone->output_width, 48);
    EXPECT_EQ(clone->output_height, 32);
    EXPECT_EQ(clone->image_type, ZORVIKIVO_IMAGE_JPEG);
    EXPECT_EQ(clone->region.flag, 1);
    EXPECT_EQ(clone->region.x, 1);
    EXPECT_EQ(clone->region.y, 2);
    EXPECT_EQ(clone->region.width, 30);
    EXPECT_EQ(clone->region.height, 40);
    EXPECT_EQ(clone->sample_size, 2);
    EXPECT_EQ(clone->family.parent, parent);
    EXPECT_EQ(clone->family.result, -1);
    EXPECT_EQ(clone->family.slot, 0);
    EXPECT_EQ(parent->family.children[0], clone);
    EXPECT_EQ(parent->family.count, 1);
    EXPECT_EQ(clone->kept_decoder, nullptr);
    EXPECT_EQ(clone->region_map_block, nullptr);
    ZORVIKIVO_DestroyDecInfo(clone);
    EXPECT_EQ(parent->family.children[0], nullptr);
    EXPECT_EQ(parent->family.count, 1);  // the count only goes up

    // The clone reads the parent's picture: decoded whole, the same pixels.
    parent->options = 0;
    const std::vector<uint8_t> want = decode_whole(parent);
    if (kind == Kind::kStream) {
      // The parent's decode moved the shared stream: rewind it for the clone.
      parent->source->rewind_callback(parent->source->source, nullptr, 0);
    }
    DecInfo* whole = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 0, 0, 1);
    ASSERT_NE(whole, nullptr);
    whole->region.flag = 0;
    const std::vector<uint8_t> got = decode_whole(whole);
    EXPECT_EQ(got, want) << zv::test::first_difference(got, want, 4, kW);
    ZORVIKIVO_DestroyDecInfo(whole);
  }
}

// The JPEG may start inside the input: clones parse from the parent's
// offset, not from byte 0.
TEST(DecInfoClone, KeepsTheParentsStreamOffset) {
  const Bytes jpeg = fixture();
  Bytes padded(37 + jpeg.size(), 0x5A);
  std::memcpy(padded.data() + 37, jpeg.data(), jpeg.size());
  zv::test::Input plain(Kind::kMemory, jpeg, kRgba, 0);
  const std::vector<uint8_t> want = decode_whole(plain.dec());
  for (Kind kind : {Kind::kMemory, Kind::kPath}) {
    SCOPED_TRACE(zv::test::kind_name(kind));
    zv::test::Input input(kind, padded, kRgba, 0);
    input.dec()->stream_offset = 37;
    DecInfo* clone = KIVOJ_CreateTemporaryDecInfo(input.dec(), 0, 0, 0, 0, 1);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->stream_offset, 37);
    clone->region.flag = 0;
    EXPECT_EQ(decode_whole(clone), want);
    ZORVIKIVO_DestroyDecInfo(clone);
  }
}

TEST(DecInfoClone, RegionMapCellAndKeptStateRules) {
  const Bytes jpeg = fixture();
  zv::test::Input input(Kind::kMemory, jpeg, kRgba, kDecOptKeepRegionMap);
  DecInfo* parent = input.dec();
  auto* cell = static_cast<int32_t*>(ZORVIKIVO_OsMalloc(sizeof(int32_t)));
  *cell = 0;
  parent->region_map_block = cell;
  DecInfo* without = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 8, 8, 1);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->region_map_block, nullptr);  // a cell holding 0 is not copied
  *cell = 1;
  // A stand-in for a kept state: only its address is shared.
  auto* kept = reinterpret_cast<KIVOJ_DecoderInfo*>(cell);
  parent->kept_decoder = kept;
  DecInfo* with = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 8, 8, 1);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(with->region_map_block, nullptr);
  EXPECT_NE(with->region_map_block, cell);
  EXPECT_EQ(*with->region_map_block, 1);
  EXPECT_EQ(with->kept_decoder, kept);
  with->kept_decoder = nullptr;  // the user's duty before destroying it
  parent->kept_decoder = nullptr;
  // Without the keep option the kept state is not shared.
  parent->options = 0;
  parent->kept_decoder = kept;
  DecInfo* unshared = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 8, 8, 1);
  ASSERT_NE(unshared, nullptr);
  EXPECT_EQ(unshared->kept_decoder, nullptr);
  parent->kept_decoder = nullptr;
  for (DecInfo* c : {without, with, unshared}) ZORVIKIVO_DestroyDecInfo(c);
  EXPECT_EQ(*cell, 1);
}

// The 33rd clone is returned unregistered: cancelling the parent reaches the
// 32 registered ones only. A freed slot is taken again, the first free first.
TEST(DecInfoClone, SlotsRegistrationAndCancellation) {
  const Bytes jpeg = fixture();
  zv::test::Input input(Kind::kMemory, jpeg, kRgba, 0);
  DecInfo* parent = input.dec();
  std::vector<DecInfo*> clones;
  for (int i = 0; i < kDecMaxChildren + 1; ++i) {
    clones.push_back(KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 8, 8, 1));
    ASSERT_NE(clones.back(), nullptr);
  }
  EXPECT_EQ(parent->family.count, kDecMaxChildren);
  for (int i = 0; i < kDecMaxChildren; ++i) EXPECT_EQ(parent->family.children[i], clones[i]);
  DecInfo* extra = clones.back();
  ASSERT_EQ(ZvDecodeCancel(parent), 1);
  for (int i = 0; i < kDecMaxChildren; ++i) {
    EXPECT_EQ(clones[i]->status.load(), kDecStatusCancelled);
  }
  EXPECT_EQ(extra->status.load(), kDecStatusRunning);

  ZORVIKIVO_DestroyDecInfo(clones[5]);
  ZORVIKIVO_DestroyDecInfo(clones[2]);
  DecInfo* again = KIVOJ_CreateTemporaryDecInfo(parent, 0, 0, 8, 8, 1);
  EXPECT_EQ(again->family.slot, 2);
  EXPECT_EQ(parent->family.children[2], again);
  EXPECT_EQ(parent->family.count, kDecMaxChildren + 1);
  clones[2] = again;
  clones[5] = nullptr;
  for (DecInfo* c : clones) {
    if (c != nullptr) ZORVIKIVO_DestroyDecInfo(c);
  }
  for (DecInfo* c : parent->family.children) EXPECT_EQ(c, nullptr);
}

TEST(DecInfoClone, RefusedParentsAndInputs) {
  EXPECT_EQ(KIVOJ_CreateTemporaryDecInfo(nullptr, 0, 0, 1, 1, 1), nullptr);
  EXPECT_EQ(KIVOJ_CreateTemporaryDecInfoWithIIO(nullptr, ZORVIKIVO_IO_MEMORY, nullptr, 1), nullptr);
  const Bytes jpeg = fixture();
  zv::test::Input input(Kind::kMemory, jpeg, kRgba, 0);
  // A kind past the last one never gets a source.
  input.dec()->source->kind = 7;
  EXPECT_EQ(KIVOJ_CreateTemporaryDecInfo(input.dec(), 0, 0, 1, 1, 1), nullptr);
  input.dec()->source->kind = ZORVIKIVO_IO_MEMORY;
  // A path that cannot be opened again.
  zv::test::Input path_input(Kind::kPath, jpeg, kRgba, 0);
  char* copy = path_input.dec()->source->path_copy;
  const char saved = copy[0];
  copy[0] = '\x01';
  EXPECT_EQ(KIVOJ_CreateTemporaryDecInfo(path_input.dec(), 0, 0, 1, 1, 1), nullptr);
  copy[0] = saved;
  EXPECT_EQ(path_input.dec()->family.count, 0);
  EXPECT_EQ(input.dec()->family.count, 0);
}

// A caller's FILE cannot be cloned by kind, but a clone over a FILE of the
// caller's own (a band thread opening the path for itself) works.
TEST(DecInfoClone, WithOwnInputSource) {
  const Bytes jpeg = fixture();
  zv::test::TempDir dir;
  const std::string path = dir.write("in.jpg", jpeg);
  zv::test::Input input(Kind::kPath, jpeg, kRgba, 0);
  const std::vector<uint8_t> want = decode_whole(input.dec());
  FILE* own = std::fopen(path.c_str(), "rb");
  ASSERT_NE(own, nullptr);
  DecInfo* clone = KIVOJ_CreateTemporaryDecInfoWithIIO(input.dec(), ZORVIKIVO_IO_FILE, own, 0);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->region.flag, 1);
  EXPECT_EQ(clone->sample_size, 0);
  EXPECT_EQ(clone->region.width, 0);
  EXPECT_EQ(input.dec()->family.children[0], clone);
  clone->region.flag = 0;
  EXPECT_EQ(decode_whole(clone), want);
  ZORVIKIVO_DestroyDecInfo(clone);
  std::fclose(own);
}

// Clones over the parent's memory (caller memory and memory the parent owns)
// destroyed in any order: the parent's bytes stay, and the parent still
// decodes (ASan reports any free of them).
TEST(DecInfoClone, MemoryClonesLeaveTheParentsBytes) {
  const Bytes jpeg = fixture();
  for (Kind kind : {Kind::kMemory, Kind::kOwnedMemory}) {
    zv::test::Input input(kind, jpeg, kRgba, 0);
    const std::vector<uint8_t> want = decode_whole(input.dec());
    for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, {2, 0, 1}, {1, 2, 0}}) {
      SCOPED_TRACE(zv::test::kind_name(kind));
      DecInfo* clones[3];
      for (DecInfo*& c : clones) {
        c = KIVOJ_CreateTemporaryDecInfo(input.dec(), 0, 0, 0, 0, 1);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->source->source, input.dec()->source->source);
      }
      clones[order[1]]->region.flag = 0;
      EXPECT_EQ(decode_whole(clones[order[1]]), want);
      for (int i : order) ZORVIKIVO_DestroyDecInfo(clones[i]);
      EXPECT_EQ(decode_whole(input.dec()), want);
    }
  }
}

// Eight threads clone one parent at once, twice each: every clone gets its
// own slot, and the count is exact.
TEST(DecInfoClone, ConcurrentClonesTakeDistinctSlots) {
  const Bytes jpeg = fixture();
  zv::test::Input input(Kind::kMemory, jpeg, kRgba, 0);
  DecInfo* parent = input.dec();
  constexpr int kThreads = 8;
  constexpr int kEach = 2;
  std::vector<DecInfo*> made(kThreads * kEach, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        made[t * kEach + i] = KIVOJ_CreateTemporaryDecInfo(parent, 0, t, 8, 8, 1);
      }
    });
  }
  // Cancelling meanwhile reads the slots under the same lock.
  ZvDecodeCancel(parent);
  for (std::thread& t : threads) t.join();
  std::set<int32_t> slots;
  for (DecInfo* c : made) {
    ASSERT_NE(c, nullptr);
    slots.insert(c->family.slot);
    EXPECT_EQ(parent->family.children[c->family.slot], c);
  }
  EXPECT_EQ(slots.size(), made.size());
  EXPECT_EQ(parent->family.count, kThreads * kEach);
  // And they leave from many threads at once.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ZORVIKIVO_DestroyDecInfo(made[t * kEach + i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (DecInfo* c : parent->family.children) EXPECT_EQ(c, nullptr);
}

}  // namespace
