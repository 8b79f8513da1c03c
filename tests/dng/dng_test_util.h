// Helpers of the DNG tests: running code that should throw a DNG error while
// capturing what it logs, and streams over builder fixtures.
#ifndef ZORVI_TESTS_DNG_DNG_TEST_UTIL_H_
#define ZORVI_TESTS_DNG_DNG_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dng/dng_errors.h"
#include "dng/dng_stream.h"
#include "platform/log_capture.h"
#include "tests/common/dng_builder.h"
#include "tests/common/dng_ifd_walk.h"

namespace zv::test {

struct DngOutcome {
  bool threw = false;
  int32_t code = 0;
  std::vector<zv::platform::LogLine> lines;
};

// Runs f with the log captured; records the code of a ZorviDngException.
template <typename F>
DngOutcome run_dng(F&& f) {
  DngOutcome out;
  zv::platform::log_capture_begin();
  try {
    f();
  } catch (const zv::dng::ZorviDngException& e) {
    out.threw = true;
    out.code = e.errorCode;
  }
  out.lines = zv::platform::log_capture_end();
  return out;
}

// The texts of the captured lines, for readable failure messages.
inline std::string texts(const std::vector<zv::platform::LogLine>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + std::to_string(l.priority) + " " + l.tag + "] " + l.text + "|";
  return s;
}

// A stream over a built file (kept alive with it), in the file's byte order.
struct FixtureStream {
  explicit FixtureStream(TiffFile f) : file(std::move(f)) {
    stream = std::make_unique<zv::dng::ZorviDngStream>(reinterpret_cast<char*>(file.bytes.data()),
                                                       static_cast<uint32_t>(file.bytes.size()));
    if (file.order == TiffOrder::kBig) stream->setBigEndian();
  }
  zv::dng::ZorviDngStream& at(const TiffIfd& ifd, uint16_t tag) {
    stream->mPosition = file.value_offset(ifd, tag);
    return *stream;
  }
  TiffFile file;
  std::unique_ptr<zv::dng::ZorviDngStream> stream;
};

// A one-entry file in `order` made by `add`, with the stream at the value.
template <typename Add>
FixtureStream one_entry(TiffOrder order, Add&& add, uint16_t tag = 0xC000) {
  TiffBuilder b(order);
  add(b.ifd0(), tag);
  FixtureStream s(b.build());
  s.stream->mPosition = s.file.value_offset(b.ifd0(), tag);
  return s;
}

// Walks a built IFD of the fixture into the handlers.
inline void walk_built_ifd(FixtureStream& fs, const TiffIfd& ifd, uint32_t parent,
                           const DngTagHandlers& h) {
  walk_ifd(*fs.stream, fs.file.ifd_offset(ifd), parent, h);
}

// Offers the entry `tag` of a built IFD to the handlers, as the walk does.
inline TagTaker offer_built_tag(FixtureStream& fs, const TiffIfd& ifd, uint16_t tag, uint32_t parent,
                                const DngTagHandlers& h) {
  for (const TiffIfd::Entry& e : ifd.entries()) {
    if (e.tag == tag) {
      return offer_tag(*fs.stream, h, parent, e.tag, e.type, e.count, fs.file.value_offset(ifd, tag));
    }
  }
  ADD_FAILURE() << "no entry " << tag;
  return TagTaker::kNone;
}

}  // namespace zv::test

#endif  // ZORVI_TESTS_DNG_DNG_TEST_UTIL_H_
