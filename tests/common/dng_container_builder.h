// Test-side pieces of whole DNG containers on top of the TIFF builder: the
// camera tags of a small three-colour camera, a tiny CFA raw image, IFDs
// serialised by hand for maker notes and private data (whose offsets are
// relative to places the TIFF builder does not know), and one DNG that
// carries every structure the container parser walks.
#ifndef ZORVI_TESTS_COMMON_DNG_CONTAINER_BUILDER_H_
#define ZORVI_TESTS_COMMON_DNG_CONTAINER_BUILDER_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/common/dng_builder.h"

namespace zv::test {

// Values in a byte order.
void append16(TiffBytes& b, TiffOrder order, uint16_t v);
void append32(TiffBytes& b, TiffOrder order, uint32_t v);
void append_text(TiffBytes& b, const std::string& text, size_t bytes);  // zero-padded or cut to `bytes`
// The same as values of their own, and parts joined.
TiffBytes u16_bytes(TiffOrder order, uint16_t v);
TiffBytes u32_bytes(TiffOrder order, uint32_t v);
TiffBytes text_bytes(const std::string& text, size_t bytes);
TiffBytes join(std::initializer_list<TiffBytes> parts);

// One entry of a hand-made IFD; `value` is the 4-byte field (an inline
// value or an offset) in the IFD's byte order.
struct NoteEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

// The entry count, the entries and, when withLink, the next-IFD link.
TiffBytes note_ifd(TiffOrder order, const std::vector<NoteEntry>& entries, uint32_t link, bool withLink = true);
// A one-entry IFD (a SHORT) with its link: 18 bytes.
TiffBytes small_note_ifd(TiffOrder order, uint32_t link);

// Overwrites bytes of a built file (same length), for values that depend on
// where the builder put them.
void patch_bytes(TiffFile& file, uint32_t at, const TiffBytes& bytes);

// A file for maker-note and private-data walks: the camera make in IFD0, a
// DNG version, the private data and an Exif IFD holding the maker note and
// an extra block after it (for IFDs the note points at). The parts are made
// twice: first to learn where they go (their sizes must not depend on the
// places), then with the places.
struct NotePlaces {
  uint32_t note = 0, extra = 0, priv = 0;  // file offsets of the three parts
  size_t fileSize = 0;
};
using NoteMaker = std::function<TiffBytes(TiffOrder, const NotePlaces&)>;
constexpr uint16_t kNoteExtraTag = 0xFDE8;
TiffFile build_note_dng(TiffOrder order, const std::string& make, const NoteMaker& note,
                        const NoteMaker& extra = nullptr, const NoteMaker& priv = nullptr);

// DNGVersion 1.4 (backward 1.1), UniqueCameraModel and a three-colour
// ColorMatrix1 under D65; with `twoIlluminants` also a ColorMatrix2 under
// standard light A.
void add_dng_camera(TiffIfd& ifd, bool twoIlluminants = false);

// A width x height 16-bit RGGB raw image with NewSubFileType 0 and its
// layout tags (pseudo-random samples from `seed`).
void add_cfa_image(TiffIfd& ifd, uint32_t width, uint32_t height, uint32_t seed = 1);

// A DNG with every structure of the container: a preview IFD0 with a raw
// SubIFD (crop, levels, opcode lists) and a mask SubIFD, a chained
// thumbnail, Exif, GPS and interoperability IFDs, a Nikon maker note, an
// "Adobe" private block holding another maker note, the camera profile
// with hue/saturation maps, look table and tone curve, original raw data,
// IPTC and XMP.
TiffFile build_container_dng(TiffOrder order);

}  // namespace zv::test

#endif  // ZORVI_TESTS_COMMON_DNG_CONTAINER_BUILDER_H_
