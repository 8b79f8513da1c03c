// Container parsing: the TIFF header, the IFD tree and the tag dispatch, and
// the negative built from what they found.
#include <cstring>
#include <utility>

#include "dng/dng_camera_profile.h"
#include "dng/dng_color_space.h"
#include "dng/dng_decoder.h"
#include "dng/dng_errors.h"
#include "dng/dng_linearization.h"
#include "dng/dng_mosaic.h"
#include "dng/dng_orientation.h"
#include "dng/dng_tag_readers.h"

namespace zv::dng {

namespace {

// An entry is a 2-byte tag, a 2-byte type, a 4-byte count and 4 bytes that hold either the value
// or its offset.
constexpr uint32_t kEntryBytes = 12;

// Tags of a magic-85 IFD0 that hold raw-image values rather than layout.
bool is_magic85_raw_tag(uint32_t tag) { return tag < kTagNewSubFileType || (tag >= 280 && tag <= 283); }

// The range test relies on the parent codes being ordered: SubIFD codes run from kParentSubIfd up
// to just below kParentChainedIfd.
bool is_main_tree_parent(uint32_t parent) { return parent == kParentIfd0 || (parent >= kParentSubIfd && parent < kParentChainedIfd); }

// An all-zero fingerprint counts as not given; parse_negative then leaves its own member as it
// was.
bool all_zero(const ZorviDngFingerPrint& f) {
  for (uint8_t b : f.data) {
    if (b != 0) return false;
  }
  return true;
}

// The 2 skips the entry count. With i equal to the entry count the result is the position of the
// next-IFD link: for an IFD at 8 with 3 entries, entry 0 is at 10 and the link at 8 + 2 + 36 = 46.
uint64_t entry_position(uint64_t ifdOffset, uint64_t i) { return ifdOffset + 2 + kEntryBytes * i; }

}  // namespace

bool ZorviDngDecoder::validateMagic() const {
  switch (magic) {
    case kTiffMagic:
    case kTiffMagic85:
    case kTiffMagic1022:
    case kTiffMagic4352:
    case kTiffMagic4F52:
    case kTiffMagic5352: return true;
    default: return false;
  }
}

bool ZorviDngDecoder::parse(ZorviDngStream* s) { return parseTree(s, false, true); }

// Walks the same IFDs as parse but leaves out the maker note and the DNG private data.
bool ZorviDngDecoder::parse_for_metadata(ZorviDngStream* s) { return parseTree(s, false, false); }

bool ZorviDngDecoder::parse_preview() { return parse_preview(stream.get()); }

// In preview mode an IFD's walk ends at a NewSubFileType other than 1, so the entries behind it
// are not read.
bool ZorviDngDecoder::parse_preview(ZorviDngStream* s) { return parseTree(s, true, false); }

// False means only that the byte-order mark or the magic was not accepted. The order of the walks
// matters: IFD0 yields the chain and the first SubIFDs, and the later walks start from offsets
// that earlier ones left in the records and in `shared`.
bool ZorviDngDecoder::parseTree(ZorviDngStream* s, bool preview, bool vendorBlocks) {
  tiffBlockOffset = s->getPosition();
  // Both TIFF marks consist of two equal bytes, so the mark reads the same in either byte order
  // and can be tested before the order is set. The magic cannot, so it is read after.
  const uint16_t mark = s->get_ZMUINT16();
  if (mark == kByteOrderBig) {
    s->setBigEndian();
  } else if (mark == kByteOrderLittle) {
    s->setLittleEndian();
  } else {
    return false;
  }
  magic = s->get_ZMUINT16();
  if (!validateMagic()) return false;

  // Offsets in the file count from the start of the TIFF block, not of the stream. `base` is added
  // to IFD offsets here; `delta` is the same number, signed, for the value offsets inside the
  // IFDs.
  const int64_t delta = tiffBlockOffset;
  const uint64_t base = tiffBlockOffset;
  const uint32_t first = s->get_ZMUINT32();
  ZorviDngIFD& ifd0 = ifds.emplace_back().make();
  parseAnyIFD(s, &exif, &shared, &ifd0, base + first, delta, kParentIfd0, preview);

  // The next-IFD chain: only IFDs that pass the structural test, at most
  // kMaxChainedIfds, so a chain that loops ends.
  uint64_t next = ifds[0]->nextIFD;
  while (next != 0) {
    if (next >= static_cast<uint64_t>(s->mLength)) break;
    if (!validateIFD(s, base + next, delta)) break;
    if (chainedIfds.size() >= kMaxChainedIfds) break;
    ZorviDngIFD& chained = chainedIfds.emplace_back().make();
    // Keeps one SubIFD list per chained IFD, even if it stays empty, because the loop further down
    // uses the same index for both lists.
    chainedSubIfds.emplace_back();
    // The list has already grown, so the first chained IFD has size 1 and gets kParentChainedIfd
    // itself, the second one more.
    const uint32_t parent = kParentChainedIfd - 1 + static_cast<uint32_t>(chainedIfds.size());
    // With null for both value sets, a chained IFD fills its own record but cannot overwrite the
    // Exif and shared values gathered from IFD0.
    parseAnyIFD(s, nullptr, nullptr, &chained, base + next, delta, parent, preview);
    next = chained.nextIFD;
  }

  // SubIFDs breadth first: the list grows while it is walked, so SubIFDs of
  // SubIFDs follow all that were found before them.
  bool full = false;
  for (size_t i = 0; i < ifds.size() && !full; ++i) {
    const uint32_t count = ifds[i]->subIFDsCount;
    const uint64_t offsets = ifds[i]->subIFDsOffset;
    for (uint32_t j = 0; j < count; ++j) {
      // The limit counts IFD0 too. It also ends the walk when SubIFDs refer back to each other,
      // since the list would otherwise keep growing.
      if (ifds.size() >= kMaxIfds) {
        full = true;
        break;
      }
      // The array's position is used as a stream position without `base`, while the 32-bit offsets
      // stored in it are relative to the TIFF block and get `base` added.
      s->mPosition = offsets + 4u * static_cast<uint64_t>(j);
      const uint32_t at = s->get_ZMUINT32();
      ZorviDngIFD& sub = ifds.emplace_back().make();
      // IFD0 is element 0, so the first SubIFD is added at size 2 and gets kParentSubIfd; at size
      // 3 it is kParentSubIfd + 1.
      const uint32_t parent = kParentSubIfd - 2 + static_cast<uint32_t>(ifds.size());
      parseAnyIFD(s, &exif, &shared, &sub, base + at, delta, parent, preview);
    }
  }

  // SubIFDs of the chained IFDs, one level.
  for (size_t k = 0; k < chainedIfds.size(); ++k) {
    const uint32_t count = chainedIfds[k]->subIFDsCount;
    const uint64_t offsets = chainedIfds[k]->subIFDsOffset;
    // Parent codes start again at kParentSubIfd for each chained IFD, so they tell the SubIFDs of
    // one chained IFD apart but not those of different ones. Offsets past kMaxChainedSubIfds are
    // ignored.
    for (uint32_t j = 0; j < count && j < kMaxChainedSubIfds; ++j) {
      s->mPosition = offsets + 4u * static_cast<uint64_t>(j);
      const uint32_t at = s->get_ZMUINT32();
      ZorviDngIFD& sub = chainedSubIfds[k].emplace_back().make();
      parseAnyIFD(s, &exif, &shared, &sub, base + at, delta, kParentSubIfd + j, preview);
    }
  }

  // The IFDs the shared values recorded; only the interoperability IFD is
  // tested before it is walked.
  if (shared.exifIFD != 0) parseAnyIFD(s, &exif, &shared, nullptr, base + shared.exifIFD, delta, kParentExifIfd, preview);
  if (shared.gpsInfo != 0) parseAnyIFD(s, &exif, &shared, nullptr, base + shared.gpsInfo, delta, kParentGpsIfd, preview);
  if (shared.interoperabilityIFD != 0 && validateIFD(s, base + shared.interoperabilityIFD, delta)) {
    parseAnyIFD(s, &exif, &shared, nullptr, base + shared.interoperabilityIFD, delta, kParentInteroperabilityIfd,
                preview);
  }
  if (shared.vendorIFD33424 != 0) {
    parseAnyIFD(s, &exif, &shared, nullptr, base + shared.vendorIFD33424, delta, kParentVendor33424, preview);
  }
  if (shared.vendorIFD65024 != 0) {
    parseAnyIFD(s, &exif, &shared, nullptr, base + shared.vendorIFD65024, delta, kParentVendor65024, preview);
  }

  if (vendorBlocks) {
    // The maker note is walked over its own byte count; the TIFF block's
    // offset only moves its values.
    if (shared.makerNoteCount != 0) {
      parseMakerNote(*s, shared.makerNoteCount, shared.makerNoteOffset, delta, 0,
                     static_cast<uint64_t>(s->mLength));
    }
    if (shared.dngPrivateDataCount != 0 && shared.dngVersion != 0) parseDNGPrivateData(*s);
  }
  return true;
}

void ZorviDngDecoder::parseIFD(ZorviDngStream* s, ZorviDngExif* ex, ZorviDngShared* sh, ZorviDngIFD* ifd,
                               uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode) {
  parseAnyIFD(s, ex, sh, ifd, ifdOffset, offsetDelta, parentCode, false);
}

void ZorviDngDecoder::parseIFD_preview(ZorviDngStream* s, ZorviDngExif* ex, ZorviDngShared* sh, ZorviDngIFD* ifd,
                                       uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode) {
  parseAnyIFD(s, ex, sh, ifd, ifdOffset, offsetDelta, parentCode, true);
}

// Reads one IFD entry by entry: it works out where the value lies, offers it through offerTag and
// finally reads the next-IFD link. `ifd` may be null for an IFD without a record. An IFD already
// read with the same offset, delta and mode is replayed: its record is copied, and the entries
// that the record did not take are offered again.
void ZorviDngDecoder::parseAnyIFD(ZorviDngStream* source, ZorviDngExif* ex, ZorviDngShared* sh, ZorviDngIFD* ifd,
                                  uint64_t ifdOffset, int64_t offsetDelta, uint32_t parentCode, bool preview) {
  constexpr uint8_t kTakenByRecord = 1, kRecordIsMain = 2;
  // A record is a function of the IFD's bytes alone, so an IFD read before
  // gives its record again; its entries still go to the other handlers,
  // which may see them under another parent.
  const IfdWalk* earlier = nullptr;
  if (ifd != nullptr) {
    for (const IfdWalk& w : ifdWalks) {
      if (w.offset == ifdOffset && w.delta == offsetDelta && w.preview == preview) earlier = &w;
    }
  }
  DngList<uint8_t> entryFlags;
  // The copied record brings its thisIFD along, so only a fresh one needs it set.
  if (earlier != nullptr) {
    *ifd = *earlier->record;
  } else if (ifd != nullptr) {
    ifd->thisIFD = ifdOffset;
  }

  // Byte-order and position changes of the handlers stay on the copy.
  ZorviDngStream s(source);
  s.mPosition = ifdOffset;
  const uint32_t entries = s.get_ZMUINT16();
  bool complete = true;
  for (uint32_t i = 0; i < entries && complete; ++i) {
    const uint64_t entry = entry_position(ifdOffset, i);
    s.mPosition = entry;
    const uint32_t tag = s.get_ZMUINT16();
    const uint32_t type = s.get_ZMUINT16();
    // A zero tag with a zero type ends the IFD early. The link is then not read either, since its
    // position follows from an entry count that no longer holds.
    if (tag == 0 && type == 0) {
      complete = false;
      break;
    }
    const uint32_t count = s.get_ZMUINT32();
    // A type of size 0 is unknown: the entry is skipped, but the walk goes on.
    const uint32_t size = TagTypeSize(type);
    uint8_t flags = 0;
    if (size != 0) {
      // The value's size in 64 bits: a product that wrapped would pass for
      // an inline value.
      uint64_t value = entry + 8;
      // For a 4-byte type and count 0x40000001 the product is 0x100000004; in 32 bits it would be
      // 4 and the offset field would be taken for the value. Up to 4 bytes the value sits in the
      // entry itself, at entry + 8, and needs no delta.
      if (static_cast<uint64_t>(size) * count > 4) value = static_cast<uint64_t>(s.get_ZMUINT32() + offsetDelta);
      s.mPosition = value;
      if (earlier != nullptr) {
        const uint8_t was = earlier->entries[i];
        if ((was & kTakenByRecord) == 0) {
          // The record is passed as null so that it is not parsed twice. The main-image state
          // therefore comes from the stored flag, which holds what the record said when this entry
          // was first reached.
          offerTag(s, ex, sh, nullptr, parentCode, (was & kRecordIsMain) != 0, tag, type, count, value, offsetDelta);
        }
      } else {
        // Taken before the entry is offered, so entries ahead of NewSubFileType, and that tag
        // itself, still see the earlier state.
        const bool isMain = ifd != nullptr && ifd->usesNewSubFileType && ifd->newSubFileType == 0;
        const bool taken = offerTag(s, ex, sh, ifd, parentCode, isMain, tag, type, count, value, offsetDelta);
        flags = static_cast<uint8_t>((taken ? kTakenByRecord : 0) | (isMain ? kRecordIsMain : 0));
      }
      if (preview && tag == kTagNewSubFileType) {
        // The handlers may have moved the position, so it is set back before the value is read
        // again.
        s.mPosition = value;
        complete = s.getTagValue_ZMUINT32(type) == 1;
      }
    }
    // Skipped entries get a flag byte too, which keeps index i of the list equal to entry i on a
    // replay.
    if (ifd != nullptr && earlier == nullptr) entryFlags.push_back(flags);
  }
  if (complete) {
    s.mPosition = entry_position(ifdOffset, entries);
    const uint32_t next = s.get_ZMUINT32();
    if (ifd != nullptr) ifd->nextIFD = next;
  }
  // IFD0 is left out: with magic 85 its raw-image tags bypass the record, so the record would not
  // fit the same bytes read under another parent.
  if (ifd != nullptr && earlier == nullptr && parentCode != kParentIfd0) {
    // The walk keeps a pointer to the record, not a copy, so the record must stay at its address
    // for as long as ifdWalks is used.
    ifdWalks.push_back(IfdWalk{ifdOffset, offsetDelta, preview, ifd, std::move(entryFlags)});
  }
}

// A structural test that reads no values. It moves the stream's position and does not restore it,
// so callers set their own position afterwards.
bool ZorviDngDecoder::validateIFD(ZorviDngStream* s, uint64_t ifdOffset, int64_t offsetDelta) {
  const uint64_t length = s->mLength > 0 ? static_cast<uint64_t>(s->mLength) : 0;
  if (ifdOffset + 2 > length) return false;
  s->mPosition = ifdOffset;
  const uint32_t entries = s->get_ZMUINT16();
  // The 6 is the 2-byte count plus the 4-byte link: 3 entries at offset 8 need a stream of at
  // least 8 + 36 + 6 = 50 bytes.
  if (entries == 0 || ifdOffset + kEntryBytes * static_cast<uint64_t>(entries) + 6 > length) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    s->mPosition = entry_position(ifdOffset, i) + 2;
    const uint32_t type = s->get_ZMUINT16();
    const uint32_t count = s->get_ZMUINT32();
    // Stricter than the walk, which skips an unknown type: here one such entry refuses the whole
    // IFD.
    if (TagTypeSize(type) == 0) return false;
    const uint64_t size = static_cast<uint64_t>(TagTypeSize(type)) * count;
    if (size > 4) {
      const uint64_t offset = s->get_ZMUINT32();
      // A value may end exactly at the end of the stream, but not beyond it.
      if (size + static_cast<uint64_t>(offsetDelta) + offset > length) return false;
    }
  }
  return true;
}

void ZorviDngDecoder::parseTag(ZorviDngStream& s, ZorviDngExif* ex, ZorviDngShared* sh, ZorviDngIFD* ifd,
                               uint32_t parentCode, uint32_t tagCode, uint32_t tagType, uint32_t tagCount,
                               uint64_t tagOffset, int64_t offsetDelta) {
  // NewSubFileType comes first in a sorted IFD, so the record knows by now.
  const bool isMain = ifd != nullptr && ifd->usesNewSubFileType && ifd->newSubFileType == 0;
  offerTag(s, ex, sh, ifd, parentCode, isMain, tagCode, tagType, tagCount, tagOffset, offsetDelta);
}

// Offers one entry to the IFD record, then the Exif values, the shared values and the maker-note
// hooks, until one takes it. True means that the record took it; the other handlers give false
// because a replay has to offer them the entry again. The position is set back before each
// handler, as one that declines may have read already.
bool ZorviDngDecoder::offerTag(ZorviDngStream& s, ZorviDngExif* ex, ZorviDngShared* sh, ZorviDngIFD* ifd,
                               uint32_t parentCode, bool recordIsMain, uint32_t tagCode, uint32_t tagType,
                               uint32_t tagCount, uint64_t tagOffset, int64_t offsetDelta) {
  // Uses the parent code as passed in, so it has to come before the code may be replaced below.
  const bool isMainIFD = recordIsMain && is_main_tree_parent(parentCode);
  if (parentCode == kParentIfd0 && magic == kTiffMagic85 && is_magic85_raw_tag(tagCode)) {
    // These tags never reach the IFD0 record; the other handlers see them under the replaced
    // parent code.
    parentCode = kParentMagic85Raw;
  } else if (ifd != nullptr) {
    s.mPosition = tagOffset;
    if (ifd->parseTag(s, parentCode, tagCode, tagType, tagCount, tagOffset)) return true;
  }
  if (ex != nullptr && sh != nullptr) {
    s.mPosition = tagOffset;
    if (ex->parseTag(s, *sh, parentCode, isMainIFD, tagCode, tagType, tagCount, tagOffset)) return false;
    s.mPosition = tagOffset;
    if (sh->parseTag(s, *ex, parentCode, isMainIFD, tagCode, tagType, tagCount, tagOffset, offsetDelta)) return false;
  }
  s.mPosition = tagOffset;
  parseMakerNoteHooks(s, parentCode, tagCode, tagType, tagCount, tagOffset, offsetDelta);
  return false;
}

// mainIndex counts in `ifds` only, so a chained IFD can't be the main image. A negative or too
// large index gives null.
ZorviDngIFD* ZorviDngDecoder::mainIFD() const {
  if (mainIndex < 0 || static_cast<size_t>(mainIndex) >= ifds.size()) return nullptr;
  return ifds[static_cast<size_t>(mainIndex)].get();
}

// Copies the parsed values into the negative's members. It needs parsed IFDs and a valid
// mainIndex, and throws kDngErrUnknown without a main IFD. Values that are absent are mostly
// skipped, so the member keeps what it had.
void ZorviDngDecoder::parse_negative() {
  ZorviDngIFD* mainPtr = mainIFD();
  if (mainPtr == nullptr) Throw_dng_error(kDngErrUnknown, nullptr, "ZorviDngDecoder::parse_negative");
  const ZorviDngIFD& main = *mainPtr;
  ZorviDngStream s(stream.get());

  modelName = shared.uniqueCameraModel;
  localName = shared.localizedCameraModel;

  // The orientation is the whole file's: IFD0's, not the main image's.
  const uint32_t orientation = ifds[0]->orientation;
  // Value 6, for example, becomes code 1, a quarter turn. Values 0 and 9 are left out: setTIFF
  // would turn 9 into code 8, unknown.
  if (orientation >= 1 && orientation <= 8) {
    ZorviDngOrientation o;
    o.setTIFF(orientation);
    metadata.setBaseOrientation(o);
  }

  defaultCropSizeH = main.defaultCropSizeH;
  defaultCropSizeV = main.defaultCropSizeV;
  defaultCropOriginH = main.defaultCropOriginH;
  defaultCropOriginV = main.defaultCropOriginV;
  defaultScaleH = main.defaultScaleH;
  defaultScaleV = main.defaultScaleV;

  baselineNoise.setReal64(shared.baselineNoise.getReal64(), 100);
  baselineSharpness.setReal64(shared.baselineSharpness.getReal64(), 100);
  linearResponseLimit.setReal64(shared.linearResponseLimit.getReal64(), 100);
  baselineExposure.setReal64(shared.baselineExposure.getReal64(), 100);
  noiseReductionApplied = shared.noiseReductionApplied;
  noiseProfileScale = shared.noiseProfileScale;
  noiseProfileOffset = shared.noiseProfileOffset;
  setShadowScale(shared.shadowScale);

  colorimetricReference = shared.colorimetricReference;
  colorChannels = shared.cameraProfile.colorPlanes;

  if (!shared.analogBalance.isEmpty()) setAnalogBalance(shared.analogBalance);
  if (!shared.cameraCalibration1.isEmpty()) setCameraCalibration1(shared.cameraCalibration1);
  if (!shared.cameraCalibration2.isEmpty()) setCameraCalibration2(shared.cameraCalibration2);
  // The signature is taken over only along with at least one calibration matrix.
  if (!shared.cameraCalibration1.isEmpty() || !shared.cameraCalibration2.isEmpty()) {
    cameraCalibrationSignature = shared.cameraCalibrationSignature;
  }

  // With a single channel there is no camera profile, and the as-shot profile name is then not
  // taken over either.
  if (colorChannels > 1) {
    cameraProfile.make().parse(s, shared.cameraProfile);
    if (!shared.asShotProfileName.empty()) asShotProfileName = shared.asShotProfileName;
  }

  if (!all_zero(shared.rawImageDigest)) rawImageDigest = shared.rawImageDigest;
  if (!all_zero(shared.newRawImageDigest)) newRawImageDigest = shared.newRawImageDigest;
  if (!all_zero(shared.rawDataUniqueID)) rawDataUniqueID = shared.rawDataUniqueID;
  if (!shared.originalRawFileName.empty()) originalRawFileName = shared.originalRawFileName;

  // Both blocks are sized by counts from the file: read_stream_block tests
  // them against the stream before allocating.
  uint32_t bytes = 0;
  if (shared.originalRawFileDataCount != 0) {
    hasOriginalRawFileData = true;
    read_stream_block(s, shared.originalRawFileDataOffset, shared.originalRawFileDataCount, originalRawFileData,
                      bytes);
  }
  if (shared.dngPrivateDataCount != 0) {
    read_stream_block(s, shared.dngPrivateDataOffset, shared.dngPrivateDataCount, privateData, bytes);
  }

  linearizationInfo.make().parse(s, main);
  // mosaicInfo gets the whole decoder, so members it reads from there must be set before this
  // call. Images that are not CFA get no mosaic info.
  if (main.photometricInterpretation == kPhotometricCfa) mosaicInfo.make().parse(s, *this);

  const ZorviDngPoint& finalSize = shared.originalDefaultFinalSize;
  // One size can stand in for the others: a final size of 6000 x 4000 alone also gives a
  // best-quality size of 6000 x 4000 and a crop of 6000/1 x 4000/1. The more specific values below
  // replace these when present, so they must come later.
  if (finalSize.h > 0 && finalSize.v > 0) {
    originalDefaultFinalSize = finalSize;
    originalBestQualityFinalSize = finalSize;
    originalDefaultCropSizeH = ZorviDngUrational(static_cast<uint32_t>(finalSize.h), 1);
    originalDefaultCropSizeV = ZorviDngUrational(static_cast<uint32_t>(finalSize.v), 1);
  }
  const ZorviDngPoint& bestSize = shared.originalBestQualityFinalSize;
  if (bestSize.h > 0 && bestSize.v > 0) originalBestQualityFinalSize = bestSize;
  // Both sides must be at least 1; otherwise the pair is ignored as a whole.
  if (shared.originalDefaultCropSizeH.getReal64() >= 1.0 && shared.originalDefaultCropSizeV.getReal64() >= 1.0) {
    originalDefaultCropSizeH = shared.originalDefaultCropSizeH;
    originalDefaultCropSizeV = shared.originalDefaultCropSizeV;
  }
}

// Runs after parse_negative, which sets the colorChannels and colorimetricReference tested here.
void ZorviDngDecoder::postParse_negative() {
  setDefaultOriginalSizes();
  ZorviDngStream& s = *stream;
  // The maker note is handed to the metadata only if the file marks it with a safety value of 1.
  if (shared.makerNoteCount != 0 && shared.makerNoteSafety == 1) {
    metadata.setMakerNote(s, shared.makerNoteOffset, shared.makerNoteCount);
  }
  if (shared.iptcLength != 0) metadata.setIPTC(s, shared.iptcOffset, shared.iptcLength);
  // A single channel has no white balance, so the neutral and the white point are left alone.
  if (colorChannels == 1) return;
  // Here the white point is that of the profile connection space. The early return keeps the
  // as-shot tags from replacing it.
  if (colorimetricReference == 1) {
    cameraNeutral.clear();
    setCameraWhiteXY(PCStoXY());
    return;
  }
  // A neutral whose count differs from the channel count is ignored, which leaves room for the
  // white point below.
  if (shared.asShotNeutral.getCount() == colorChannels) setCameraNeutral(shared.asShotNeutral);
  const ZorviDngXYCoord& white = shared.asShotWhiteXY;
  // The neutral takes precedence: the as-shot white point is used only while no neutral is set,
  // and only if both coordinates are positive.
  if (white.x > 0.0 && white.y > 0.0 && cameraNeutral.isEmpty()) setCameraWhiteXY(white);
}

}  // namespace zv::dng
