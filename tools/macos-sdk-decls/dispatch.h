// Dispatch queues (libdispatch). Under Objective-C a queue is an object that
// ARC retains and releases; in C++ an opaque pointer.
#pragma once

#ifdef __OBJC__
@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_attr <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_attr>* dispatch_queue_attr_t;
#define DISPATCH_RETURNS_RETAINED __attribute__((ns_returns_retained))
#else
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
#define DISPATCH_RETURNS_RETAINED
#endif

#define DISPATCH_QUEUE_SERIAL nullptr

#ifdef __cplusplus
extern "C" {
#endif

DISPATCH_RETURNS_RETAINED dispatch_queue_t dispatch_queue_create(const char* label,
                                                                 dispatch_queue_attr_t attr);

#ifdef __BLOCKS__
typedef void (^dispatch_block_t)(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
#endif

#ifdef __cplusplus
}
#endif
