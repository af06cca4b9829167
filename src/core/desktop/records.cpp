#include "core/desktop/records.h"

namespace quill {

Json Rect::json() const {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json HelperInfo::json() const {
    return {{"version", version}, {"os", os}, {"osVersion", osVersion}, {"arch", arch}};
}

Json AppInfo::json(bool terminal, bool blocked) const {
    return {{"pid", pid},
            {"app", app.json()},
            {"frontmost", frontmost},
            {"terminal", terminal},
            {"blocked", blocked}};
}

Json WindowInfo::json(bool terminal, bool blocked) const {
    return {{"windowId", windowId},  {"pid", pid},
            {"app", app.json()},     {"title", title},
            {"frame", frame.json()}, {"displayId", displayId},
            {"scale", scale},        {"kind", kind},
            {"focused", focused},    {"minimized", minimized},
            {"terminal", terminal},  {"blocked", blocked}};
}

Json Display::json() const {
    Json out = {{"id", id}, {"frame", frame.json()}, {"scale", scale}, {"primary", primary}};
    if (menuBar) {
        out["menuBar"] = *menuBar;
        out["cutout"] = cutout ? cutout->json() : Json(nullptr);
    }
    return out;
}

std::optional<Rect> cameraCutout(const Rect& frame, double topInset,
                                 const std::optional<Rect>& topLeft,
                                 const std::optional<Rect>& topRight) {
    if (!(topInset > 0) || !topLeft || !topRight) return std::nullopt;
    double leftEnd = topLeft->x + topLeft->width;
    double gap = topRight->x - leftEnd;
    double left = leftEnd - frame.x;
    if (!(gap > 0) || !(left >= 0) || !(frame.width >= left + gap)) return std::nullopt;
    return Rect{left, 0, gap, topInset};
}

Json PermissionItem::json() const {
    Json out = {{"name", name}, {"state", state}, {"required", required}, {"code", code}};
    if (deepLink) out["deepLink"] = *deepLink;
    if (detail) out["detail"] = *detail;
    return out;
}

bool PermissionReport::ready() const {
    for (const auto& item : items)
        if (item.required && item.state != "granted") return false;
    return true;
}

std::optional<std::string> PermissionReport::state(const std::string& name) const {
    for (const auto& item : items)
        if (item.name == name) return item.state;
    return std::nullopt;
}

Json PermissionReport::json() const {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.json());
    return {{"ready", ready()}, {"items", std::move(list)}};
}

Json UnreadApp::json() const {
    return {{"pid", pid}, {"app", app.json()}, {"reason", reason}};
}

}  // namespace quill
