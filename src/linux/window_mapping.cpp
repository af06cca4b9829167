#include "linux/window_mapping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

namespace quill::linux_desktop {
namespace {

using Candidates = std::vector<const AtspiFrame*>;

bool near(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= geometrySlack && std::abs(a.y - b.y) <= geometrySlack &&
           std::abs(a.width - b.width) <= geometrySlack &&
           std::abs(a.height - b.height) <= geometrySlack;
}

// The rectangles a toolkit may report as the window's extents: the window
// manager's frame, what a person sees of a window that draws its own
// decorations, and the bare client area.
std::vector<Rect> placesOf(const ClientWindow& window) {
    std::vector<Rect> places{window.frame, window.client};
    if (window.gtkFrameExtents) {
        const auto [left, right, top, bottom] = *window.gtkFrameExtents;
        places.push_back(Rect{window.client.x + static_cast<double>(left),
                              window.client.y + static_cast<double>(top),
                              window.client.width - static_cast<double>(left + right),
                              window.client.height - static_cast<double>(top + bottom)});
    }
    return places;
}

void keep(Candidates& candidates, auto wanted) {
    std::erase_if(candidates, [&](const AtspiFrame* frame) { return !wanted(*frame); });
}

// Qt writes the app's name after the window's in the X title ("New Form —
// Qt Designer") and leaves it out of the accessible name ("New Form").
bool titleExtends(const std::string& title, const std::string& name) {
    if (name.empty() || title.size() <= name.size() || !title.starts_with(name)) return false;
    const std::string_view rest = std::string_view(title).substr(name.size());
    return rest.starts_with(" \u2014 ") || rest.starts_with(" \u2013 ") || rest.starts_with(" - ");
}

Candidates candidatesFor(const ClientWindow& window, const std::vector<AtspiFrame>& frames) {
    Candidates candidates;
    if (!window.pid) return candidates;
    const std::vector<Rect> places = placesOf(window);
    auto atPlace = [&](const AtspiFrame& frame) {
        return std::any_of(places.begin(), places.end(),
                           [&](const Rect& place) { return near(*frame.extents, place); });
    };
    auto take = [&](auto wanted) {
        for (const AtspiFrame& frame : frames)
            if (frame.pid == *window.pid && wanted(frame)) candidates.push_back(&frame);
    };
    take([&](const AtspiFrame& frame) { return frame.title == window.title; });
    if (candidates.empty())
        take([&](const AtspiFrame& frame) { return titleExtends(window.title, frame.title); });
    // GTK gives an untitled window the program's name as its X title and
    // leaves its accessible name empty: without a frame of the title, the
    // unnamed frames are candidates, still held to the window's place.
    if (candidates.empty()) take([](const AtspiFrame& frame) { return frame.title.empty(); });
    // A window without an X title (a viewer's password prompt, an alert
    // named after its message) has nothing to match by title: the frame
    // seen at its very place is it.
    if (candidates.empty() && window.title.empty())
        take([&](const AtspiFrame& frame) { return frame.extents && atPlace(frame); });
    keep(candidates, [&](const AtspiFrame& frame) { return !frame.extents || atPlace(frame); });
    // A frame seen at the window's place beats one whose place is unknown.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const AtspiFrame* frame) { return frame->extents.has_value(); }))
        keep(candidates, [](const AtspiFrame& frame) { return frame.extents.has_value(); });

    if (candidates.size() > 1) {
        Candidates agreeing = candidates;
        keep(agreeing, [&](const AtspiFrame& frame) { return frame.active == window.active; });
        if (!agreeing.empty()) candidates = std::move(agreeing);
    }
    return candidates;
}

}  // namespace

std::vector<WindowMatch> mapWindows(const std::vector<ClientWindow>& windows,
                                    const std::vector<AtspiFrame>& frames) {
    std::vector<WindowMatch> results;
    results.reserve(windows.size());
    std::map<std::string, int> claims;
    for (const ClientWindow& window : windows) {
        const Candidates candidates = candidatesFor(window, frames);
        WindowMatch result{.windowId = window.id};
        if (candidates.empty()) {
            result.reason = "no_atspi_frame";
        } else if (candidates.size() > 1) {
            result.reason = "ambiguous";
        } else {
            result.frameKey = candidates.front()->key;
            ++claims[*result.frameKey];
        }
        results.push_back(std::move(result));
    }
    // Two windows that settled on the same frame cannot both be it.
    for (WindowMatch& result : results) {
        if (result.frameKey && claims[*result.frameKey] > 1) {
            result.frameKey.reset();
            result.reason = "ambiguous";
        }
    }
    return results;
}

}  // namespace quill::linux_desktop
