// Thread pool: the worker pool every parallel path of the library runs on.
// The whole interface is the public one; see zorvi/zv_threadpool.h.
#ifndef ZORVI_FRAME_THREADPOOL_H_
#define ZORVI_FRAME_THREADPOOL_H_

#include "zorvi/zv_threadpool.h"

namespace zv::frame {

// Runs pending tasks on the calling thread until the pending queue is empty,
// handing each record back to the pool as a worker does: a caller that helps
// its own pool instead of waiting idle.
void threadpool_help(zv_threadpool* pool);

}  // namespace zv::frame

#endif  // ZORVI_FRAME_THREADPOOL_H_
