// Secure keyboard entry (Carbon, HIToolbox).
#pragma once

#include "core_foundation.h"

#ifdef __cplusplus
extern "C" {
#endif

Boolean IsSecureEventInputEnabled(void);

#ifdef __cplusplus
}
#endif
