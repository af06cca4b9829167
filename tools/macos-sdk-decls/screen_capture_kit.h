// ScreenCaptureKit: shareable windows, content filters, streams and (macOS
// 14) single screenshots.
#pragma once

#include <stddef.h>

#include "core_graphics.h"
#include "core_media.h"
#include "dispatch.h"
#include "foundation.h"

#define QUILL_MACOS_14 __attribute__((availability(macos, introduced = 14.0)))

enum SCStreamOutputType : NSInteger {
    SCStreamOutputTypeScreen = 0,
    SCStreamOutputTypeAudio = 1,
    SCStreamOutputTypeMicrophone = 2,
};
typedef enum SCStreamOutputType SCStreamOutputType;

@interface SCWindow : NSObject
@property(readonly) CGWindowID windowID;
@property(readonly) CGRect frame;
@end

@interface SCShareableContent : NSObject
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:
                                     (void (^)(SCShareableContent* shareableContent,
                                               NSError* error))completionHandler;
@property(readonly) NSArray<SCWindow*>* windows;
@end

@interface SCContentFilter : NSObject
- (instancetype)initWithDesktopIndependentWindow:(SCWindow*)window;
@property(readonly) float pointPixelScale QUILL_MACOS_14;
@end

@interface SCStreamConfiguration : NSObject
@property size_t width;
@property size_t height;
@property BOOL showsCursor;
@property BOOL capturesAudio;
@end

@class SCStream;

@protocol SCStreamDelegate <NSObject>
@end

@protocol SCStreamOutput <NSObject>
@optional
- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type;
@end

@interface SCStream : NSObject
- (instancetype)initWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)streamConfig
                      delegate:(id<SCStreamDelegate>)delegate;
- (BOOL)addStreamOutput:(id<SCStreamOutput>)output
                  type:(SCStreamOutputType)type
    sampleHandlerQueue:(dispatch_queue_t)sampleHandlerQueue
                 error:(NSError**)error;
- (void)startCaptureWithCompletionHandler:(void (^)(NSError* error))completionHandler;
- (void)stopCaptureWithCompletionHandler:(void (^)(NSError* error))completionHandler;
@end

QUILL_MACOS_14
@interface SCScreenshotManager : NSObject
+ (void)captureImageWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)config
             completionHandler:(void (^)(CGImageRef sampleBuffer, NSError* error))completionHandler;
@end
