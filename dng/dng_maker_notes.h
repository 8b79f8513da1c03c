// Parent codes of the maker-note IFDs and the DNG private-data sections.
// The decoder walks both structures after the IFDs (ZorviDngDecoder::
// parseMakerNote, parseMakerNoteIFD, parseDNGPrivateData) and keeps none of
// their values: each entry goes to the tag dispatch under one of these
// parents, where only the nested-IFD hooks take it.
#ifndef ZORVI_DNG_DNG_MAKER_NOTES_H_
#define ZORVI_DNG_DNG_MAKER_NOTES_H_

#include <cstdint>

namespace zv::dng {

enum DngMakerNoteParent : uint32_t {
  kParentMakerNote = 0x30000,
  kParentCanon = 0x30000,
  kParentCasio = 0x30001,
  kParentEpson = 0x30002,
  kParentFujifilm = 0x30003,
  kParentHasselblad = 0x30004,
  kParentKodak = 0x30005,
  kParentLeica = 0x30007,
  kParentMamiya = 0x30008,
  kParentMinolta = 0x30009,
  kParentNikon = 0x3000A,
  kParentOlympus = 0x3000B,
  kParentOlympus2010 = 0x3000C,  // 0x2010 ... 0x2050, then 0x3000, one code each
  kParentOlympus3000 = 0x30011,
  kParentPanasonic = 0x30012,
  kParentPentax = 0x30013,
  kParentRicoh = 0x30015,
  kParentRicohCameraInfo = 0x30016,
  kParentKelvani = 0x30017,
  kParentSony = 0x30018,
};

enum DngPrivateDataParent : uint32_t {
  kParentPrivateCRW = 0x40000,
  kParentPrivateCntx = 0x40001,
  kTagPrivateCntx = 0x40002,
  kParentPrivateRAF = 0x40003,
  kTagPrivateRAF = 0x40004,  // then 0x40005 and 0x40006 for its other two parts
  kParentPrivateLeaf = 0x40007,
  kParentPrivateMRW = 0x40008,
  kParentPrivatePano = 0x40009,
  kParentPrivateKDC = 65024,
  kParentPrivateKoda = 33424,
};

// Nesting depth of maker-note IFDs (sub-IFDs of sub-IFDs ...) the walk follows.
constexpr uint32_t kMaxMakerNoteDepth = 8;

}  // namespace zv::dng

#endif  // ZORVI_DNG_DNG_MAKER_NOTES_H_
