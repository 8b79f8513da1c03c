// Decoder handle table: handle numbering and reuse, refused opens, binding
// that probes once, the path copy, closing a stream exactly once, and the
// slot control operations.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "frame/dec_info.h"
#include "frame/handle_table.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"
#include "tests/oracle/jpeg_oracle.h"
#include "tests/oracle/png_gif_oracle.h"

namespace {

using zv::test::Bytes;
using zv::test::TempDir;

// The count includes the directory's dot entries and the descriptor opendir itself holds. It is
// useful for comparing two moments, not as an absolute number.
int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// The size of 30 x 18 is what the binding tests expect the probe to find.
Bytes small_jpeg() {
  zv::test::EncodeSpec spec;
  spec.width = 30;
  spec.height = 18;
  return zv::test::encode_jpeg(spec);
}

// Every test leaves the process-wide table empty, even when it fails.
class HandleTable : public ::testing::Test {
 protected:
  // Closing a free handle just returns 0, so the loop needs no record of which handles a test left
  // open.
  void TearDown() override {
    for (int32_t h = kDecHandleFirst; h <= kDecHandleLast; ++h) ZORVIKIVO_CloseDecHandle(h);
  }
};

// Handles are slot numbers from 1 to 255, and 0 is kept free to mean failure. The test fills the
// table, checks that the next open is refused, and then frees one slot in the middle.
TEST_F(HandleTable, HandlesRunFrom1To255AndTheLowestFreeIsReused) {
  Bytes data = small_jpeg();
  // The handles can share one buffer because a memory handle borrows its source. ASSERT stops at
  // the first wrong number, as the later ones would be wrong too.
  for (int32_t expected = 1; expected <= 255; ++expected) {
    ASSERT_EQ(ZORVIKIVO_OpenDecHandle(data.data(), static_cast<int32_t>(data.size()), 1), expected);
  }
  EXPECT_EQ(ZORVIKIVO_OpenDecHandle(data.data(), static_cast<int32_t>(data.size()), 1), 0);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(7), 1);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(7), 0);
  // Handle 7 is the single free slot in a full table, so the next open has to find it.
  EXPECT_EQ(ZORVIKIVO_OpenDecHandle(data.data(), static_cast<int32_t>(data.size()), 1), 7);
  // The values just outside both ends of the range, and a negative one. Each entry point must
  // check the handle before using it as an index.
  for (int32_t h : {0, 256, -1}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(ZORVIKIVO_CloseDecHandle(h), 0);
    EXPECT_EQ(ZORVIKIVO_SetDecInfoFromHandle(h, 7), nullptr);
    EXPECT_EQ(ZORVIKIVO_GetDecInfoFromHandle(h), nullptr);
    EXPECT_EQ(ivo_dec_handle_get_struct(h), nullptr);
  }
}

TEST_F(HandleTable, RefusedOpensLeaveNoSlotTaken) {
  TempDir dir;
  Bytes data = small_jpeg();
  std::string folder = dir.path();
  std::string missing = dir.path() + "/missing.jpg";
  // Here the kind is given as a plain number: 0 is a path, 1 memory, 2 a caller's stream and 4
  // callbacks. The last two are refused although their pointer and size look usable.
  struct Case {
    const char* name;
    void* source;
    int32_t size;
    uint32_t kind;
  };
  const Case cases[] = {
      {"null source", nullptr, 10, 1},
      {"memory of size 0", data.data(), 0, 1},
      {"caller stream kind", data.data(), 10, 2},
      {"callback kind", data.data(), 10, 4},
      {"directory", folder.data(), 0, 0},
      {"missing path", missing.data(), 0, 0},
  };
  // Taken before the loop, so a descriptor left open by any refused path would show up in the
  // comparison after it.
  const int fds = open_fd_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZORVIKIVO_OpenDecHandle(c.source, c.size, c.kind), 0);
    // Slot 1 is the first that an open would take, so it has to be empty again after a refusal.
    EXPECT_EQ(ivo_dec_handle_get_struct(1), nullptr);
  }
  EXPECT_EQ(open_fd_count(), fds);
  EXPECT_EQ(ZORVIKIVO_OpenDecHandle(data.data(), static_cast<int32_t>(data.size()), 1), 1);
}

TEST_F(HandleTable, BindingProbesOnceAndGetNeedsABinding) {
  const Bytes jpeg = small_jpeg();
  const Bytes png = zv::test::make_png(11, 5, false);
  // Sized for the larger image, because the handle borrows this memory and the test later writes
  // the PNG over the JPEG in place.
  Bytes buffer(std::max(jpeg.size(), png.size()), 0);
  std::memcpy(buffer.data(), jpeg.data(), jpeg.size());
  const int32_t h = ZORVIKIVO_OpenDecHandle(buffer.data(), static_cast<int32_t>(buffer.size()), 1);
  ASSERT_EQ(h, 1);

  // A record that was never bound has no input to probe.
  EXPECT_EQ(ZORVIKIVO_GetDecInfoFromHandle(h), nullptr);

  // The first binding attaches the input, stores the output format and probes the image. The
  // results go into the record and are repeated in the slot.
  DecInfo* dec = ZORVIKIVO_SetDecInfoFromHandle(h, 7);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(dec->output_format, 7);
  EXPECT_EQ(dec->image_type, 1);
  EXPECT_EQ(dec->image_width, 30);
  EXPECT_EQ(dec->image_height, 18);
  EXPECT_EQ(dec->check_fn, nullptr);  // bare record
  EXPECT_EQ(dec->family.result, 0);
  const DecHandleSlot* slot = ivo_dec_handle_get_struct(h);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type, 1);
  EXPECT_EQ(slot->width, 30);
  EXPECT_EQ(slot->height, 18);
  EXPECT_EQ(slot->output_format, 7);

  // Later bindings keep the cached result: a different input is not probed.
  std::memcpy(buffer.data(), png.data(), png.size());
  // The buffer now holds an 11 x 5 PNG. A second probe would give type 3, so a type still at 1
  // shows that the cached result was used while the output format moved from 7 to 8.
  EXPECT_EQ(ZORVIKIVO_SetDecInfoFromHandle(h, 8), dec);
  EXPECT_EQ(dec->output_format, 8);
  EXPECT_EQ(dec->image_type, 1);
  EXPECT_EQ(slot->type, 1);
  EXPECT_EQ(ZORVIKIVO_GetDecInfoFromHandle(h), dec);
  EXPECT_EQ(dec->image_width, 30);

  // The options word of the inner record is copied on binding.
  slot->inner->options = 0x1000;
  // Binding overwrites the outer record's options with the inner record's word, so options set
  // directly on the outer record do not survive a later binding.
  ivo_set_decinfo_from_handle(ivo_dec_handle_get_struct(h), 0);
  EXPECT_EQ(dec->options, 0x1000u);
  // This variant takes the options as an argument, so 0x4 replaces the 0x1000 copied just before.
  __ivo_codec_ctrl_set_dec_info(ivo_dec_handle_get_struct(h), 5, 0x4);
  EXPECT_EQ(dec->output_format, 5);
  EXPECT_EQ(dec->options, 0x4u);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(h), 1);
}

// The handle owns the open stream and a copy of the path, and bound records borrow the stream. The
// descriptor count follows this: one more while the handle is open, however often it is bound, and
// back to the start after closing.
TEST_F(HandleTable, PathHandleCopiesThePathAndClosesItsStreamOnce) {
  TempDir dir;
  const Bytes png = zv::test::make_png(23, 9, true);
  const std::string path = dir.write("image.png", png);
  const int fds = open_fd_count();

  // A separate, terminated copy of the text that the test can destroy without losing the path it
  // compares with.
  std::vector<char> caller(path.begin(), path.end());
  caller.push_back('\0');
  const int32_t h = ZORVIKIVO_OpenDecHandle(caller.data(), 0, 0);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(open_fd_count(), fds + 1);
  // The caller's text may change or go away once the handle is open.
  std::memset(caller.data(), 'x', caller.size() - 1);
  caller.clear();
  caller.shrink_to_fit();

  const DecHandleSlot* slot = ivo_dec_handle_get_struct(h);
  ASSERT_NE(slot, nullptr);
  // Opened with size 0, so the size was measured from the file.
  EXPECT_EQ(slot->size, static_cast<int32_t>(png.size()));
  // The second round checks that binding again neither reopens the file nor loses the path or the
  // stream.
  for (int round = 0; round < 2; ++round) {
    DecInfo* dec = ZORVIKIVO_SetDecInfoFromHandle(h, 7);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->image_type, 3);
    EXPECT_EQ(dec->image_width, 23);
    EXPECT_EQ(dec->image_height, 9);
    EXPECT_STREQ(dec->source->path_copy, path.c_str());
    EXPECT_EQ(dec->source->file, slot->file);  // borrowed
  }
  EXPECT_EQ(open_fd_count(), fds + 1);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(h), 1);
  // One close returns the count to the start, so the stream shared by slot and record was
  // released.
  EXPECT_EQ(open_fd_count(), fds);

  // A path opened with a size keeps it; one that was never bound closes too.
  std::string again = path;
  const int32_t sized = ZORVIKIVO_OpenDecHandle(again.data(), 40, 0);
  ASSERT_EQ(sized, 1);
  EXPECT_EQ(ivo_dec_handle_get_struct(sized)->size, 40);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(sized), 1);
  EXPECT_EQ(open_fd_count(), fds);
}

TEST_F(HandleTable, ClosingReleasesOwnedMemoryOnce) {
  Bytes data = small_jpeg();
  const int32_t h = ZORVIKIVO_OpenDecHandle(data.data(), static_cast<int32_t>(data.size()), 1);
  // Binding comes first because it gives the record the source that is altered below.
  DecInfo* dec = ZORVIKIVO_SetDecInfoFromHandle(h, 7);
  ASSERT_NE(dec, nullptr);
  // As after a callback stream was turned into memory owned by the record.
  void* owned = ZORVIKIVO_OsMalloc(data.size());
  std::memcpy(owned, data.data(), data.size());
  // The source is changed in place to a kind whose memory the record must free. The vector's own
  // storage is no longer referenced and stays with the test.
  dec->source->kind = ZORVIKIVO_IO_OWNED_MEMORY;
  dec->source->source = owned;
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(h), 1);  // the sanitizers see a leak or a double free
  EXPECT_EQ(ivo_dec_handle_get_struct(h), nullptr);
}

// A callback stream over a byte vector.
struct Stream {
  // Borrowed: the bytes must outlive the stream.
  const Bytes* data;
  int32_t pos = 0;
  // Delivers at most what is left and 0 at the end. With 10 bytes and position 8, a request for 4
  // gives 2.
  static int32_t read(void* h, void* dst, int32_t count) {
    auto* s = static_cast<Stream*>(h);
    const int32_t n = std::min(count, static_cast<int32_t>(s->data->size()) - s->pos);
    if (n <= 0) return 0;
    std::memcpy(dst, s->data->data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
  }
  // The position is not clamped here. After a skip past the end the remainder in read() is
  // negative, which it answers with 0.
  static int32_t skip(void* h, void*, int32_t count) {
    auto* s = static_cast<Stream*>(h);
    s->pos += count;
    return s->pos;
  }
  static int32_t rewind(void* h, void*, int32_t) {
    static_cast<Stream*>(h)->pos = 0;
    return 0;
  }
};

// The slot is filled by hand, because opening a handle refuses the callback kind. Binding such a
// slot must not consume the stream, so the probe waits until the record is asked for.
TEST_F(HandleTable, CallbackSlotIsBoundWithoutProbingAndProbedOnGet) {
  const Bytes gif = zv::test::make_gif({});
  Stream stream{&gif};
  const int32_t h = ivo_dec_handle_create();
  ASSERT_EQ(h, 1);
  DecHandleSlot* slot = ivo_dec_handle_get_struct(h);
  slot->kind = ZORVIKIVO_IO_STREAM;
  slot->source = &stream;
  slot->size = static_cast<int32_t>(gif.size());
  slot->read_callback = Stream::read;
  slot->skip_callback = Stream::skip;
  slot->rewind_callback = Stream::rewind;
  // Binding returns the record held by this inner part, so it has to exist first. Closing the
  // handle releases it.
  slot->inner = ivo_create_dec_info();
  ASSERT_NE(slot->inner, nullptr);

  DecInfo* dec = ZORVIKIVO_SetDecInfoFromHandle(h, 7);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(dec->source->kind, ZORVIKIVO_IO_STREAM);
  EXPECT_EQ(dec->source->read_callback, &Stream::read);
  EXPECT_EQ(dec->source->source, &stream);
  // Type 0 means not probed yet, and the untouched stream position confirms that nothing was read.
  EXPECT_EQ(slot->type, 0);
  EXPECT_EQ(stream.pos, 0);

  // The same record comes back, but this call ran the probe: the slot now has type 4 and the GIF's
  // size of 16 x 12.
  EXPECT_EQ(ZORVIKIVO_GetDecInfoFromHandle(h), dec);
  EXPECT_EQ(slot->type, 4);
  EXPECT_EQ(slot->width, 16);
  EXPECT_EQ(slot->height, 12);
  EXPECT_EQ(ZORVIKIVO_CloseDecHandle(h), 1);
}

// A record that keeps a decoder drops it through its release slot when the
// handle's record goes, without frame code knowing the decoder's type.
int g_released = 0;
// Frees the kept block and clears both fields, so a later release of the same record finds nothing
// to do.
void count_release(DecInfo* dec) {
  ++g_released;
  ZORVIKIVO_OsFree(dec->kept_decoder);
  dec->kept_decoder = nullptr;
  dec->release_kept = nullptr;
}

TEST_F(HandleTable, KeptDecoderGoesThroughTheReleaseSlot) {
  // The counter is global, so it starts from 0 here even when the test is repeated in one process.
  g_released = 0;
  DecHandleInner* inner = ivo_create_dec_info();
  ASSERT_NE(inner, nullptr);
  // The callback just counts and frees, so a block of any size will do; it is never read as a
  // decoder.
  inner->dec->kept_decoder = static_cast<KIVOJ_DecoderInfo*>(ZORVIKIVO_OsMalloc(16));
  inner->dec->release_kept = count_release;
  ivo_destroy_dec_info(inner);
  EXPECT_EQ(g_released, 1);

  // No slot filled, or nothing kept: nothing is called.
  DecInfo plain{};
  // A filled release slot is not enough: with no kept decoder the callback is not called.
  plain.release_kept = count_release;
  zv::frame::release_kept_decoder(&plain);
  zv::frame::release_kept_decoder(nullptr);
  EXPECT_EQ(g_released, 1);
}

TEST_F(HandleTable, ControlOperations) {
  int32_t handle = 0;
  DecHandleSlot* slot = nullptr;
  // Create ignores its first argument and writes the new handle through the pointer.
  ASSERT_EQ(__ivo_dec_handle_contorl(0, &handle, nullptr, kDecHandleCreate), 1);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(__ivo_dec_handle_contorl(handle, nullptr, &slot, kDecHandleGet), 1);
  EXPECT_EQ(slot, ivo_dec_handle_get_struct(1));
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(__ivo_dec_handle_contorl(256, nullptr, &slot, kDecHandleGet), 0);
  // An operation number that is none of the known ones returns 0, even for a handle in use.
  EXPECT_EQ(__ivo_dec_handle_contorl(1, nullptr, &slot, 3), 0);
  // An empty slot binds to nothing.
  EXPECT_EQ(ZORVIKIVO_SetDecInfoFromHandle(1, 7), nullptr);
  EXPECT_EQ(ZORVIKIVO_GetDecInfoFromHandle(1), nullptr);
  // Slot 1 counts as taken although it has no input, so the next handle is 2.
  EXPECT_EQ(ivo_dec_handle_create(), 2);
  // Destroying a slot works once. The second call finds it free and returns 0, as does handle 0
  // below.
  EXPECT_EQ(ivo_dec_handle_destory(1), 1);
  EXPECT_EQ(ivo_dec_handle_destory(1), 0);
  EXPECT_EQ(__ivo_dec_handle_contorl(2, nullptr, nullptr, kDecHandleDestroy), 1);
  EXPECT_EQ(ivo_dec_handle_destory(0), 0);
  EXPECT_EQ(ivo_dec_handle_get_struct(1), nullptr);
  EXPECT_EQ(ivo_dec_handle_get_struct(2), nullptr);
  // A null inner record is accepted and ignored.
  ivo_destroy_dec_info(nullptr);
}

}  // namespace
