// Thread pool: the worker pool every parallel path of the library runs on.
// The whole interface is the public one; see zorvi/zv_threadpool.h.
#ifndef ZORVI_FRAME_THREADPOOL_H_
#define ZORVI_FRAME_THREADPOOL_H_

#include "zorvi/zv_threadpool.h"

#endif  // ZORVI_FRAME_THREADPOOL_H_
