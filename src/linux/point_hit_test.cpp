#include "linux/point_hit_test.h"

#include <algorithm>
#include <cmath>

#include "linux/atspi_roles.h"

namespace quill::linux_desktop {
namespace {

// Deeper than any form; a tree that loops ends here.
constexpr int maxDepth = 40;
// A container with more children than this is a list or a table: its own
// answer is taken, rather than each child's extents.
constexpr int maxSiblingsRead = 64;

constexpr std::uint32_t pageTabRole = 37;

bool pressable(std::uint32_t role) {
    switch (role) {
        case Role::pushButton:
        case Role::toggleButton:
        case Role::checkBox:
        case Role::radioButton:
        case Role::link:
        case Role::menuItem:
        case Role::checkMenuItem:
        case Role::radioMenuItem:
        case pageTabRole:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<ObjectRef> PointHitTest::atPoint(const ObjectRef& ref, Point p) {
    Reply reply =
        bus.call(Call{ref.bus, ref.path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                      Variant(g_variant_new("(iiu)", std::int32_t(std::lround(p.x)),
                                            std::int32_t(std::lround(p.y)), screenCoordinates))},
                 timeout);
    if (!reply.value || g_variant_n_children(reply.value.get()) < 1) return std::nullopt;
    GVariant* v = g_variant_get_child_value(reply.value.get(), 0);
    std::optional<ObjectRef> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get(v, "(&s&o)", &name, &path);
        if (std::string_view(path) != "/org/a11y/atspi/null") out = ObjectRef{name, path};
    }
    g_variant_unref(v);
    return out;
}

std::vector<ObjectRef> PointHitTest::pathAt(const ObjectRef& root, Point p) {
    std::vector<ObjectRef> path{root};
    for (int depth = 0; depth < maxDepth; ++depth) {
        const ObjectRef& at = path.back();
        std::optional<ObjectRef> next = atPoint(at, p);
        auto self = tree.describe({at}).front();
        if (self && !self->has(State::managesDescendants) && self->childCount > 0 &&
            self->childCount <= maxSiblingsRead) {
            // The last showing child that holds the point is drawn over the others.
            auto kids = tree.children({at}).front().value_or(std::vector<ObjectRef>{});
            auto described = tree.describe(kids);
            auto frames = tree.extents(kids, screenCoordinates);
            for (std::size_t i = kids.size(); i-- > 0;) {
                if (!described[i] || !described[i]->has(State::showing) || !frames[i] ||
                    !frames[i]->contains(p))
                    continue;
                next = kids[i];
                break;
            }
        }
        if (!next || *next == at || std::find(path.begin(), path.end(), *next) != path.end()) break;
        path.push_back(*next);
    }
    return path;
}

std::optional<Accessible> PointHitTest::pressableOn(const std::vector<ObjectRef>& path) {
    auto described = tree.describe(path);
    for (std::size_t i = described.size(); i-- > 1;)
        if (described[i] && pressable(described[i]->role)) return described[i];
    return std::nullopt;
}

}  // namespace quill::linux_desktop
