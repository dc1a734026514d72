// Qt is not built with ThreadSanitizer, so the ordering that QThread::wait() gives (a futex
// inside Qt) is invisible to the tool: it would report every later access by the waiting thread
// to memory the finished thread used, the thread object itself included. These calls tell the
// tool about that ordering; they compile to nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TARVO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_TSAN 1
#endif
#endif

#ifdef TARVO_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tarvo {

namespace tsansync {

// Everything the calling thread did so far happens before a later acquire() of `address`.
inline void release([[maybe_unused]] void *address)
{
#ifdef TARVO_TSAN
    __tsan_release(address);
#endif
}

inline void acquire([[maybe_unused]] void *address)
{
#ifdef TARVO_TSAN
    __tsan_acquire(address);
#endif
}

} // namespace tsansync

} // namespace tarvo
