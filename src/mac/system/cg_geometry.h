// Points, sizes and rectangles between the frameworks' structs and the
// layer's, each way written once. A rectangle's width and height are the
// platform's standardised ones (never negative), its origin as it is.
#pragma once

#include "mac/system/platform_sdk.h"

namespace quill::mac::Geometry {

inline CGPoint pointOf(const ::CGPoint& p) {
    return CGPoint{p.x, p.y};
}

inline ::CGPoint cgPoint(const CGPoint& p) {
    return ::CGPoint{p.x, p.y};
}

inline CGSize sizeOf(const ::CGSize& s) {
    return CGSize{s.width, s.height};
}

inline ::CGSize cgSize(const CGSize& s) {
    return ::CGSize{s.width, s.height};
}

inline CGRect rectOf(const ::CGRect& r) {
    return CGRect{r.origin.x, r.origin.y, CGRectGetWidth(r), CGRectGetHeight(r)};
}

inline ::CGRect cgRect(const CGRect& r) {
    return ::CGRect{::CGPoint{r.x, r.y}, ::CGSize{r.width, r.height}};
}

}  // namespace quill::mac::Geometry
