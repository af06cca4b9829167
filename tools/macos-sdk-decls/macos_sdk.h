// The Apple frameworks the binding uses, declared from Apple's public
// documentation for compile-checking without an SDK (see README.md). C
// frameworks always; Objective-C ones only in Objective-C++.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __OBJC__
#include "objc_runtime.h"
#endif

#include "core_foundation.h"
#include "core_graphics.h"
#include "accessibility.h"
#include "security.h"
#include "image_io.h"
#include "core_media.h"
#include "carbon.h"
#include "dispatch.h"

#ifdef __OBJC__
#include "foundation.h"
#include "app_kit.h"
#include "core_image.h"
#include "screen_capture_kit.h"
#endif
