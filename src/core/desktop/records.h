// The plain records a desktop hands to the core, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/app_identity.h"
#include "core/desktop/json.h"

namespace quill {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect zero() { return Rect{}; }
    Point center() const { return Point{x + width / 2, y + height / 2}; }
    // Left and top edges inside, right and bottom edges outside.
    bool contains(Point p) const {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    Json json() const;
    bool operator==(const Rect&) const = default;
};

struct HelperInfo {
    std::string version;
    std::string os;
    std::string osVersion;
    std::string arch;
    Json json() const;
};

struct AppInfo {
    std::int32_t pid = 0;
    AppIdentity app;
    bool frontmost = false;
    // terminal and blocked depend on the lexicon and the block list, which the caller knows.
    Json json(bool terminal, bool blocked) const;
};

struct WindowInfo {
    std::string windowId;
    std::int32_t pid = 0;
    AppIdentity app;
    std::string title;
    Rect frame;
    std::string displayId;
    double scale = 1;
    std::string kind = "window";
    bool focused = false;
    bool minimized = false;
    Json json(bool terminal, bool blocked) const;
};

struct Display {
    std::string id;
    Rect frame;
    double scale = 1;
    bool primary = false;
    std::optional<double> menuBar;
    std::optional<Rect> cutout;
    // menuBar and cutout (null when absent) are written only when menuBar is known.
    Json json() const;
};

// The camera housing at the top edge of a display, relative to the display.
std::optional<Rect> cameraCutout(const Rect& frame, double topInset,
                                 const std::optional<Rect>& topLeft,
                                 const std::optional<Rect>& topRight);

struct PermissionItem {
    std::string name;
    std::string state;  // "granted", "denied", "unknown"
    bool required = false;
    std::string code;
    std::optional<std::string> deepLink;
    std::optional<std::string> detail;
    Json json() const;
};

struct PermissionReport {
    std::vector<PermissionItem> items;
    // Every required item is exactly "granted".
    bool ready() const;
    std::optional<std::string> state(const std::string& name) const;
    Json json() const;
};

struct Screenshot {
    std::vector<std::uint8_t> png;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double scale = 1;
    // Where the picture's top-left corner is on the desktop, in the
    // coordinates of window and element frames; given where the picture is
    // not plainly the window's frame.
    std::optional<Point> origin;
};

struct UnreadApp {
    std::int32_t pid = 0;
    AppIdentity app;
    std::string reason;
    Json json() const;
};

struct WindowListing {
    std::vector<WindowInfo> windows;
    std::vector<UnreadApp> unread;
};

struct OpenedApp {
    std::int32_t pid = 0;
    AppIdentity app;
    bool launched = false;
    std::vector<WindowInfo> windows;
};

}  // namespace quill
