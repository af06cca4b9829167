// Image output (ImageIO): a destination writing into data.
#pragma once

#include <stddef.h>

#include "core_foundation.h"
#include "core_graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGImageDestination* CGImageDestinationRef;

CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                       size_t count, CFDictionaryRef options);
void CGImageDestinationAddImage(CGImageDestinationRef idst, CGImageRef image,
                               CFDictionaryRef properties);
bool CGImageDestinationFinalize(CGImageDestinationRef idst);

#ifdef __cplusplus
}
#endif
