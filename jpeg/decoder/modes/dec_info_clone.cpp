/*
 * Builds child decode records from a parent record in two steps. The first creates a record over
 * an input source, either the parent's own or one the caller names. The second copies the parent's
 * state into it and links the two. Linking comes last, so a clone that fails midway is destroyed
 * before the parent knows of it.
 */
#include "jpeg/decoder/modes/dec_info_clone.h"

#include "frame/dec_info.h"
#include "frame/errors.h"
#include "frame/io_source.h"
#include "frame/os_wrappers.h"

namespace {

// The record of a clone over a new source of the parent's kind.
DecInfo* create_over_parent_source(const DecInfo* parent) {
  const IoSource* io = parent->source;
  if (io == nullptr) {
    zv_set_error(kZvErrorNullArgument);
    return nullptr;
  }
  switch (io->kind) {
    case ZORVIKIVO_IO_PATH:
      // The source keeps its own copy of the path; the caller's may be gone.
      return ZORVIKIVO_CreateDecInfo(ZORVIKIVO_IO_PATH, io->path_copy, io->size,
                                     parent->output_format, parent->options);
    case ZORVIKIVO_IO_MEMORY:
    case ZORVIKIVO_IO_OWNED_MEMORY:
      return ZORVIKIVO_CreateDecInfo(io->kind, io->source, io->size, parent->output_format,
                                     parent->options);
    case ZORVIKIVO_IO_STREAM:
      // The clone gets the same stream pointer and callbacks, so any position the stream object
      // holds is common to both records.
      return ZORVIKIVO_CreateDecInfoWithStream(io->source, io->size, io->read_callback,
                                               io->skip_callback, io->rewind_callback,
                                               parent->output_format, parent->options);
    default:
      zv_set_error(kZvErrorUnsupportedKind);
      return nullptr;
  }
}

// What every clone takes from its parent, its parent link and its slot.
DecInfo* finish_clone(DecInfo* parent, DecInfo* clone) {
  clone->options = parent->options;
  clone->image_width = parent->image_width;
  clone->image_height = parent->image_height;
  clone->output_width = parent->output_width;
  clone->output_height = parent->output_height;
  clone->image_type = parent->image_type;
  // The JPEG may start inside the input: a clone parses from the same byte.
  clone->stream_offset = parent->stream_offset;
  // KIVOJ_DecodeImage decodes from the map only when a record has both this option and a kept
  // state, so the clone needs the two together.
  if ((parent->options & kDecOptKeepRegionMap) != 0 && parent->kept_decoder != nullptr) {
    clone->kept_decoder = parent->kept_decoder;  // shared: the user clears it before destroy
  }
  // The clone gets its own cell, not the parent's pointer. decode_jpeg builds a map when the
  // pointer is null, so the copy spares the clone a second build.
  if (parent->region_map_block != nullptr && *parent->region_map_block != 0) {
    auto* cell = static_cast<int32_t*>(ZORVIKIVO_OsMalloc(sizeof(int32_t)));
    if (cell == nullptr) {
      // The kept state is still the parent's, so it is detached before the destroy.
      clone->kept_decoder = nullptr;
      ZORVIKIVO_DestroyDecInfo(clone);
      zv_set_error(kZvErrorOutOfMemory);
      return nullptr;
    }
    *cell = *parent->region_map_block;
    clone->region_map_block = cell;
  }
  // With a zero flag, decode_stored would clear the rectangle's width and height.
  clone->region.flag = 1;
  clone->family.parent = parent;
  zv::frame::register_child(parent, clone);
  clone->family.result = kDecChildResultNone;
  return clone;
}

}  // namespace

DecInfo* KIVOJ_CreateTemporaryDecInfo(DecInfo* parent, int32_t x, int32_t y, int32_t width,
                                      int32_t height, int32_t sample_size) {
  if (parent == nullptr || parent->source == nullptr ||
      parent->source->kind > ZORVIKIVO_IO_OWNED_MEMORY) {
    return nullptr;
  }
  DecInfo* clone = create_over_parent_source(parent);
  if (clone == nullptr) return nullptr;
  clone->sample_size = sample_size;
  clone->region.x = x;
  clone->region.y = y;
  clone->region.width = width;
  clone->region.height = height;
  return finish_clone(parent, clone);
}

// The parent's sizes and stream offset are still copied, so the JPEG must start at the same byte
// in the new source.
DecInfo* KIVOJ_CreateTemporaryDecInfoWithIIO(DecInfo* parent, uint32_t kind, void* source,
                                             int32_t size) {
  if (parent == nullptr) return nullptr;
  DecInfo* clone =
      ZORVIKIVO_CreateDecInfo(kind, source, size, parent->output_format, parent->options);
  if (clone == nullptr) return nullptr;
  return finish_clone(parent, clone);
}
