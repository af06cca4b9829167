// Core Image: an image of a pixel buffer, drawn into a CGImage.
#pragma once

#include "core_graphics.h"
#include "core_media.h"
#include "foundation.h"

@interface CIImage : NSObject
+ (CIImage*)imageWithCVPixelBuffer:(CVPixelBufferRef)pixelBuffer;
@property(readonly) CGRect extent;
@end

@interface CIContext : NSObject
+ (CIContext*)context;
- (CGImageRef)createCGImage:(CIImage*)image
                   fromRect:(CGRect)fromRect __attribute__((cf_returns_retained));
@end
