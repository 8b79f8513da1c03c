// The DNG byte stream and tag readers on hostile bytes: seeks, typed and
// tag-value reads of every field type in both byte orders, the string, date,
// matrix and vector readers, stream copies, buffer sizes, rationals, small
// floats, matrix inversion and table lookups. Every DNG error is caught here,
// as the entry points do; anything else (a crash, an out-of-bounds access,
// undefined behaviour, a hang) is a finding.
//
// Tail: flags (bit 0 big-endian), op count, then per op a kind byte and a
// 16-bit argument. The rest of the input is the stream's source.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dng/dng_1d_function.h"
#include "dng/dng_errors.h"
#include "dng/dng_matrix.h"
#include "dng/dng_stream.h"
#include "dng/dng_tag_readers.h"
#include "dng/dng_tag_types.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace zv::dng;

// A tail is decoded into a short program of operations, which run_op executes one by one on a
// single stream. Position and byte order live in that stream and carry over, so a seek or an order
// switch shapes what the later operations read. position_of and count_of turn 16-bit arguments
// into ordinary and extreme values. Results go to sink, and a DNG error ends just the operation
// that raised it.
constexpr int kMaxOps = 48;
constexpr uint32_t kMaxRaw = 9000;

uint8_t g_raw[kMaxRaw];

const ZorviDng1dTable& lookup_table() {
  // Built on first use and kept for the life of the process, so later inputs do not pay for it
  // again.
  static const ZorviDng1dTable* table = [] {
    auto* t = new ZorviDng1dTable(4096);
    t->initialize(ZorviDng1dIdentity::GET(), false);
    return t;
  }();
  return *table;
}

using zv::fuzz::sink;
// The cast picks the numeric overload, visible here through the using declaration above. Sinking
// the length makes an empty string count too.
void sink(const std::string& s) {
  zv::fuzz::consume(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  sink(static_cast<double>(s.size()));
}

// The top two bits choose the range and the rest the place in it: 0x0064 is byte 100, 0x4064 is
// 100 << 4 = 1600, and 0xC001 is 2^64 - 2.
uint64_t position_of(uint16_t arg) {
  switch (arg >> 14) {
    case 0: return arg & 0x3FFF;
    case 1: return (arg & 0x3FFFu) << 4;
    case 2: return (static_cast<uint64_t>(arg & 0x3FFF) << 18) | 0x3FFF;  // past any source
    default: return ~static_cast<uint64_t>(0) - (arg & 0xFF);             // near 2^64
  }
}

// The top two bits choose between 0 to 63, up to 16383, the last four values below 2^32 and the
// last sixteen below 2^31, where adding a little or multiplying by an element size overflows
// 32-bit sums.
uint32_t count_of(uint16_t arg) {
  switch (arg >> 14) {
    case 0: return arg & 0x3F;
    case 1: return arg & 0x3FFF;
    case 2: return 0xFFFFFFFFu - (arg & 3);
    default: return 0x7FFFFFF0u | (arg & 0xF);
  }
}

void run_op(ZorviDngStream& s, uint8_t op, uint16_t arg) {
  switch (op % 16) {
    // Assigning the position checks nothing; a bad one is met by the next read.
    case 0: s.mPosition = position_of(arg); break;
    case 1:
      switch (arg % 5) {
        case 0: sink(s.get_ZMUINT8()); break;
        case 1: sink(s.get_ZMUINT16()); break;
        case 2: sink(s.get_ZMUINT32()); break;
        case 3: sink(s.get_ZMFLOAT()); break;
        default: sink(s.get_ZMDOUBLE()); break;
      }
      break;
    case 2: {
      // The modulus lets n reach 9000, which fills g_raw exactly.
      const uint32_t n = arg % (kMaxRaw + 1);
      s.GET(g_raw, n);
      zv::fuzz::consume(g_raw, n);
      break;
    }
    case 3: {
      // Types run from 0 to 16, past both ends of TIFF's 1 to 12. Argument 99 gives type 14 and,
      // from 99 >> 5, the unsigned rational reader.
      const uint32_t type = arg % 17;
      switch ((arg >> 5) % 5) {
        case 0: sink(s.getTagValue_ZMUINT32(type)); break;
        case 1: sink(s.getTagValue_ZMINT32(type)); break;
        case 2: sink(s.getTagValue_ZMDOUBLE(type)); break;
        case 3: {
          const ZorviDngUrational r = s.getTagValue_urational(type);
          sink(r.getReal64());
          break;
        }
        default: {
          const ZorviDngSrational r = s.getTagValue_srational(type);
          sink(r.getReal64());
          break;
        }
      }
      break;
    }
    case 4: {
      std::string text;
      // The count comes from the argument, not from an entry, so it can claim far more than the
      // source holds.
      ParseStringTag(s, 0, 1, count_of(arg), text);
      sink(text);
      break;
    }
    case 5: {
      std::string a, b;
      ParseDualStringTag(s, 0, 1, count_of(arg), a, b);
      sink(a);
      sink(b);
      break;
    }
    case 6: {
      std::string text;
      ParseEncodedStringTag(s, 0, 1, count_of(arg), text);
      sink(text);
      break;
    }
    case 7: {
      ZorviDngDateTime dt;
      // Shifting by 2 clears the range bits that count_of looks at, so date counts stay within 0
      // to 63.
      sink(ParseDateTimeTag(s, 0, 1, arg % 3, count_of(arg >> 2), dt));
      sink(dt.year + dt.month + dt.day + dt.hour + dt.minute + dt.second);
      break;
    }
    case 8: {
      const uint32_t rows = 1 + arg % 5, cols = 1 + (arg >> 3) % 4;
      // Bit 15 swaps the matching count for one of 0 to 19, which may disagree with the shape.
      // 0x0A0A asks for a 1 x 2 matrix of type 10 with count 2.
      const uint32_t count = (arg & 0x8000) ? (arg >> 6) % 20 : rows * cols;
      ZorviDngMatrix m;
      if (ParseMatrixTag(s, 0, 1, (arg >> 8) % 14, count, rows, cols, m)) {
        // Rounding works on a copy, so Invert gets the values as parsed.
        ZorviDngMatrix r = m;
        r.doRound(10000);
        r.doSafeRound(1000);
        sink(r.getMaxEntry() + r.getMinEntry());
        const ZorviDngMatrix inv = Invert(m);
        sink(inv.getMaxEntry());
      }
      break;
    }
    case 9: {
      ZorviDngVector v;
      const uint32_t count = 1 + arg % 5;
      if (ParseVectorTag(s, 0, 1, (arg >> 8) % 14, count, count, v)) {
        v.doRound(100);
        sink(v.getMaxEntry());
        sink(v.convertDiagonalMatrix().getMinEntry());
      }
      break;
    }
    case 10: {
      ZorviDngStream copy(s);
      // The seek is made on the copy, so the next operation continues from the position of s.
      copy.mPosition = position_of(arg);
      if (arg & 1) copy.setLittleEndian();
      sink(copy.get_ZMUINT32());
      sink(copy.getTagValue_ZMDOUBLE(arg % 13));
      break;
    }
    case 11:
      if (arg & 1) {
        s.setBigEndian();
      } else {
        s.setLittleEndian();
      }
      break;
    case 12: {
      // Reading raw 32-bit values as signed reaches negative sizes, and h may be zero where it is
      // passed as the divisor.
      const int32_t v = static_cast<int32_t>(s.get_ZMUINT32());
      const int32_t h = static_cast<int32_t>(s.get_ZMUINT32());
      sink(ComputeBufferSize(arg % 13, ZorviDngPoint(v, h), (arg >> 4) % 6,
                             (arg & 0x8000) ? pad16Bytes : padNone));
      uint32_t r = 0;
      sink(RoundUpForPixelSize(static_cast<uint32_t>(h), arg % 9, &r) ? r : 0);
      sink(SafeUint32DivideUp(static_cast<uint32_t>(v), static_cast<uint32_t>(h)));
      int32_t d = 0;
      sink(SafeInt32Sub(v, h, &d) ? d : 0);
      break;
    }
    case 13: {
      const double x = s.get_ZMDOUBLE();
      const uint32_t dd = s.get_ZMUINT32();
      ZorviDngUrational u;
      u.setReal64(x, dd);
      u.reduceByFactor(arg % 12);
      ZorviDngSrational r;
      r.setReal64(x, static_cast<int32_t>(dd));
      // Signed factors run from -6 to 5, zero included.
      r.reduceByFactor(static_cast<int32_t>(arg % 12) - 6);
      sink(u.getReal64() + r.getReal64());
      break;
    }
    case 14: {
      uint8_t b[3];
      s.GET(b, 3);
      // The half is assembled high byte first whatever the stream's order; the 24-bit float uses
      // the same two bytes and the third.
      sink(DNG_HalfToFloat(static_cast<uint16_t>(b[0] << 8 | b[1])));
      sink(DNG_FP24ToFloat(b));
      break;
    }
    default: {
      // get_ZMFLOAT hands back the float's bit pattern, hence the memcpy.
      const uint32_t bits = s.get_ZMFLOAT();
      float x;
      std::memcpy(&x, &bits, sizeof x);
      // Keeps the signed fraction: 2.75 becomes 0.75, -2.75 becomes -0.75. Infinity is left alone,
      // as subtracting it from itself would give NaN.
      if ((arg & 1) && std::isfinite(x)) x -= std::trunc(x);  // mostly inside the table
      sink(lookup_table().interpolate(x));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::Input in(data, size);
  const uint8_t flags = in.tail8();
  // At most 48, the size of both arrays.
  const int ops = in.tail8() % (kMaxOps + 1);
  uint8_t kinds[kMaxOps];
  uint16_t args[kMaxOps];
  // The whole program is taken off the tail before the source is copied, because the source is
  // what remains of the input.
  for (int i = 0; i < ops; ++i) {
    kinds[i] = in.tail8();
    args[i] = in.tail16();
  }
  // Must outlive s, which reads through this pointer.
  zv::fuzz::Block source(in.data(), in.size());
  if (source.get() == nullptr) return 0;
  ZorviDngStream s(reinterpret_cast<char*>(source.get()), static_cast<uint32_t>(source.size()));
  if (flags & 1) s.setBigEndian();
  for (int i = 0; i < ops; ++i) {
    // The catch of an entry point: a DNG error ends the operation only.
    const int32_t rc = dng_guarded_call([&] {
      // After an error the loop goes on with the stream as the failed operation left it.
      run_op(s, kinds[i], args[i]);
      return 0;
    });
    sink(rc);
  }
  return 0;
}
