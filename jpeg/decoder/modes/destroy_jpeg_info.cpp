// Release of the JPEG decoder state kept in a decode-info record between
// region decodes. Region clones are released before this is called. The
// driver that keeps a state puts KIVOJ_DestroyJpegInfo into the record's
// release slot, through which frame/ code drops it.
#include "frame/dec_info.h"
#include "frame/os_wrappers.h"
#include "zorvi/kivoj_engine.h"

int32_t KIVOJ_DestroyJpegInfo(DecInfo* info) {
  if (info == nullptr) return 0;
  if (info->kept_decoder == nullptr) return 1;
  KIVOJ_DeleteDecoderInfo(info->kept_decoder);
  ZORVIKIVO_OsFree(info->kept_decoder);
  info->kept_decoder = nullptr;
  info->release_kept = nullptr;
  return 1;
}

int32_t ZORVIKIVO_DestroyJpegInfo(DecInfo* info) { return KIVOJ_DestroyJpegInfo(info); }
