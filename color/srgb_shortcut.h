// Internal header of the colour folder: the sRGB short-cut that decides from
// the raw bytes of an embedded ICC profile whether it is worth a conversion,
// and the curve classification it uses. The ICC transforms are in
// zorvi/zorvi_icc.h.
//
// Closeness: two values are close when their difference is below 1 in
// magnitude (the difference truncated to a whole number is 0). Colorants are
// compared with sRGB's to within kColorantTolerance.
#ifndef ZORVI_COLOR_SRGB_SHORTCUT_H_
#define ZORVI_COLOR_SRGB_SHORTCUT_H_

#include <cstddef>
#include <cstdint>

namespace zv::color {

// Largest difference of each X, Y and Z of a colorant from the sRGB colorant
// (D50, as in the ICC sRGB profiles) for the profile to count as sRGB.
constexpr float kColorantTolerance = 0.005f;

// Results of parse_gamma.
constexpr int32_t kCurveInvalid = 0;
constexpr int32_t kCurveNamed = 1;
constexpr int32_t kCurveSingleGamma = 2;
constexpr int32_t kCurveTable = 3;
constexpr int32_t kCurveParametric = 4;

// Named kinds of parse_gamma.
constexpr int32_t kNamedLinear = 0;
constexpr int32_t kNamedSrgb = 1;
constexpr int32_t kNamed2Dot2 = 2;

// Parameters g, a, b, c, d, e, f of y = (a x + b)^g + e for x >= d and
// y = c x + f below d.
struct TransferFn {
  float g, a, b, c, d, e, f;
};

// Classifies the curve tag of `length` bytes ("curv" or "para"): one of the
// kCurve results. Fills *named where it decides on a linear, sRGB or 2.2
// curve, *params for a "para" curve and *used with the tag bytes it needs.
int32_t parse_gamma(int32_t* named, TransferFn* params, uint32_t* used, const uint8_t* curve,
                    uint32_t length);

int32_t ZvScalarIsNaN(float x);
// 0 when a < 0; otherwise *out = a + b and 1.
int32_t safe_add(int64_t a, int64_t b, int64_t* out);
int32_t color_space_almost_equal(float a, float b);
int32_t transfer_fn_almost_equal(float a, float b);
// Single gamma g: 1 (named: close to 2.2 or to 1.0), 2 (another gamma, not
// close to 0) or 0 (invalid).
int32_t set_gamma_value(float g);
int32_t is_zero_to_one(float x);
int32_t is_valid_transfer_fn(float g, float a, float b, float c, float d, float e, float f);
int32_t is_almost_srgb(float g, float a, float b, float c, float d, float e, float f);
int32_t is_almost_2dot2(float g, float a, float b, float c, float d, float e);

// True when the profile bytes are to be converted; false when the profile is
// sRGB in all but name. Profiles it cannot judge are kept.
bool srgb_shortcut_keeps(const uint8_t* profile, size_t length);

// The embedded profile opened with Little CMS (cmsHPROFILE), or null when
// the short-cut drops it or Little CMS refuses it.
void* open_embedded_profile(const uint8_t* profile, size_t length);

}  // namespace zv::color

#endif  // ZORVI_COLOR_SRGB_SHORTCUT_H_
