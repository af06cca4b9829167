// The Apple frameworks the binding calls: their real headers on a Mac, and
// elsewhere the declarations of tools/macos-sdk-decls, written from Apple's
// public documentation, so that every file here is compile-checked on Linux
// (scripts/check-macos). Objective-C frameworks only for Objective-C++.
#pragma once

// The layer's own names first: the frameworks define some of them as macros
// (kCGNullWindowID, kCGAnyInputEventType), which would break its declarations
// if they came after.
#include "mac/mac_services.h"

#if defined(__APPLE__)
// No check(), verify() or require() macros from the frameworks' assertions.
#define __ASSERT_MACROS_DEFINE_VERSIONS_WITHOUT_UNDERSCORES 0
#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <CoreMedia/CoreMedia.h>
#include <ImageIO/ImageIO.h>
#include <Security/Security.h>
#include <dispatch/dispatch.h>
#ifdef __OBJC__
#import <AppKit/AppKit.h>
#import <CoreImage/CoreImage.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#endif
#else
#include "macos_sdk.h"
#endif

#include <dlfcn.h>
