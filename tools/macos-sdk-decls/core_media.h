// Sample buffers (CoreMedia) and their image buffers (CoreVideo).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
typedef struct __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);

#ifdef __cplusplus
}
#endif
