/* The numbers callers pass to and get back from the decode entry points:
 * output colour formats, decode options, fit modes and decode modes, results
 * and error codes. Every value belongs to the ABI. */
#ifndef ZORVI_ZORVIKIVO_CODES_H_
#define ZORVI_ZORVIKIVO_CODES_H_

/* Output colour formats (the output_format of ZORVIKIVO_CreateDecInfo and of
 * the transforms). Buffer sizes are for a w x h output; "chroma" is the
 * (w + 1) / 2 x (h + 1) / 2 samples of a 4:2:0 layout. The YUV outputs are
 * full range (JFIF: Y, Cb and Cr of 0..255, no studio swing). */
typedef enum ZvColorFormat {
  ZV_COLOR_RGB565 = 0,      /* 16-bit little-endian R5 G6 B5; w x h x 2 */
  ZV_COLOR_RGB888 = 1,      /* R, G, B; w x h x 3; not written by the JPEG decode */
  ZV_COLOR_YUV420 = 2,      /* planar Y, U (Cb), V (Cr); w x h + 2 x chroma */
  ZV_COLOR_YUV422 = 3,      /* planar, chroma half width, full height; w x h x 2 */
  ZV_COLOR_GRAY = 4,        /* one byte per pixel; w x h; not written by the JPEG decode */
  ZV_COLOR_ARGB8888 = 5,    /* bytes 0xFF, R, G, B; w x h x 4 */
  ZV_COLOR_BGR888 = 6,      /* three bytes per pixel; w x h x 3 (raw images only) */
  ZV_COLOR_RGBA8888 = 7,    /* bytes R, G, B, 0xFF; w x h x 4 */
  ZV_COLOR_BGRA8888 = 8,    /* bytes B, G, R, 0xFF; w x h x 4 */
  ZV_COLOR_RGB565_ALT = 9,  /* written as RGB565; any two-byte pixel to the rotations */
  ZV_COLOR_YUV440 = 14,     /* planar, chroma full width, half height; w x h x 2 */
  ZV_COLOR_YUV444 = 15,     /* three full planes; w x h x 3 */
  ZV_COLOR_YUYV = 17,       /* Y0, Cb, Y1, Cr per pixel pair; (2w rounded up to 4) x h */
  ZV_COLOR_NV21 = 18,       /* Y plane, then Cr, Cb pairs every second row; as YUV420 */
  ZV_COLOR_NV12 = 19        /* as NV21 with Cb, Cr pairs */
} ZvColorFormat;

/* Decode option bits (the options of ZORVIKIVO_CreateDecInfo and
 * ZORVIKIVO_SetDecOption). */
enum {
  ZV_OPT_ITERATIVE_PREPARED = 0x1, /* set by the iterative-decode preparation */
  ZV_OPT_ROTATION_MASK = 0xC,      /* quarter turns clockwise: */
  ZV_OPT_ROTATE_90 = 0x4,
  ZV_OPT_ROTATE_180 = 0x8,
  ZV_OPT_ROTATE_270 = 0xC,
  ZV_OPT_FIT_MASK = 0x700,         /* one of the ZV_FIT_* modes below */
  ZV_OPT_EXIF_ORIENTATION = 0x1000, /* add the rotation of the Exif orientation */
  ZV_OPT_ENTROPY_TABLE = 0x2000,   /* keep a per-MCU entropy-state table */
  ZV_OPT_ITERATIVE_SETUP = 0x4000, /* set by the iterative decoder set-up */
  ZV_OPT_KEEP_REGION_MAP = 0x10000, /* build and keep a region map */
  ZV_OPT_FROM_REQUEST = 0x20000,   /* decode-from-request paths of the Java binding */
  ZV_OPT_REGION_INSTANCE = 0x30000 /* region-decoder instances of the Java binding */
};

/* Fit modes (options AND ZV_OPT_FIT_MASK): how a requested size of another
 * aspect ratio than the image's is met. The requested size is the canvas,
 * the caller's buffer. Any value not listed fits inside. */
enum {
  ZV_FIT_INSIDE = 0x000,       /* keep the aspect inside the request, centred in the canvas */
  ZV_FIT_EXACT_CANVAS = 0x100, /* keep the aspect inside the request; the canvas is the output */
  ZV_FIT_TOP_LEFT = 0x200,     /* keep the aspect inside the request, at the canvas top left */
  ZV_FIT_COVER = 0x300,        /* keep the aspect and cover the request, cut off centred */
  ZV_FIT_STRETCH = 0x700       /* the output is the request, larger than the image or not */
};

/* Decode modes (ZORVIKIVO_SetDecMode; clamped to 0..4). */
enum {
  ZV_DECODE_MODE_ACCURATE = 0, /* accumulating colour drivers (nearest-sample at <= 99 x 99) */
  ZV_DECODE_MODE_BALANCED = 1, /* nearest-sample drivers when the output is >= 7/12 of the scale */
  ZV_DECODE_MODE_FAST = 2,     /* one scale step smaller (1/2 becomes 3/8), nearest-sample */
  ZV_DECODE_MODE_FASTER = 3,   /* one scale step smaller (full size becomes 3/8) */
  ZV_DECODE_MODE_EIGHTH = 4,   /* always decode at 1/8 and scale from there */
  ZV_DECODE_MODE_ITERATIVE = 6 /* written by the iterative-decode set-up only */
};

/* Results of ZORVIKIVO_DecodeJPEG and the other whole-image decodes. */
enum {
  ZV_DECODE_FAILED = 0, /* gZORVIKIVO_Error holds the reason */
  ZV_DECODE_OK = 1
};

/* Results of the engine operations (KIVOJ_*: set-up, parsing, drivers). */
enum {
  ZV_ENGINE_OK = 200,
  ZV_ENGINE_ERROR = 201 /* failure or cancellation; logged where it happened */
};

/* Results of the exported row controllers and iMCU-row decoders. */
enum {
  ZV_ROW_AGAIN = 0,    /* no row handed over yet: call again */
  ZV_ROW_DONE = 100,   /* an iMCU row was decoded and the image goes on */
  ZV_ROW_STOP = 101,   /* past the window, or after the last iMCU row */
  ZV_ROW_CORRUPT = 102 /* corrupt data (the controllers turn it into ZV_ENGINE_ERROR) */
};

/* Codes of gZORVIKIVO_Error, set by the decode entry points. */
enum {
  ZV_ERROR_NONE = 0,
  ZV_ERROR_BAD_ARGUMENT = 1,     /* null record, buffer or handle; a null memory input */
  ZV_ERROR_DECODE_FAILED = 2,    /* the decode failed; also an output format it cannot write */
  ZV_ERROR_OUT_OF_MEMORY = 4,
  ZV_ERROR_BAD_DATA = 5,         /* malformed or too short input */
  ZV_ERROR_UNSUPPORTED_KIND = 11, /* input kind not accepted */
  ZV_ERROR_EMPTY_MEMORY = 12,    /* memory input of size 0 */
  ZV_ERROR_CANNOT_OPEN = 13      /* path cannot be opened, or null caller stream */
};

/* Codes of debug_KivoCodecError, set by the raw-image operations. */
enum {
  ZV_CODEC_ERROR_NONE = 0,
  ZV_CODEC_ERROR_BAD_COLOR_FORMAT = 7,
  ZV_CODEC_ERROR_BAD_BLEND_MODE = 9,
  ZV_CODEC_ERROR_BAD_SIZE = 12,
  ZV_CODEC_ERROR_MISSING_ARGUMENT = 15 /* also: no memory */
};

#endif /* ZORVI_ZORVIKIVO_CODES_H_ */
