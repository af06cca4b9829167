#include "linux/atspi_tree.h"

#include <algorithm>
#include <climits>

namespace quill::linux_desktop {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* registryBus = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

GVariant* noArguments() {
    return nullptr;
}

// The first member of a reply's tuple.
GVariant* first(const Reply& reply) {
    if (!reply.value || g_variant_n_children(reply.value.get()) < 1) return nullptr;
    return g_variant_get_child_value(reply.value.get(), 0);
}

std::vector<ObjectRef> refsOf(GVariant* array) {
    std::vector<ObjectRef> out;
    if (!array || !g_variant_is_of_type(array, G_VARIANT_TYPE("a(so)"))) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path)) out.push_back(ObjectRef{bus, path});
    return out;
}

std::uint64_t statesOf(GVariant* array) {
    std::uint64_t states = 0;
    if (!array || !g_variant_is_of_type(array, G_VARIANT_TYPE("au"))) return states;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    guint32 word = 0;
    int at = 0;
    while (g_variant_iter_next(&iter, "u", &word) && at < 2) {
        states |= static_cast<std::uint64_t>(word) << (32 * at);
        ++at;
    }
    return states;
}

std::vector<std::string> stringsOf(GVariant* array) {
    std::vector<std::string> out;
    if (!array || !g_variant_is_of_type(array, G_VARIANT_TYPE("as"))) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
    return out;
}

// A property's value out of Properties.Get's (v).
GVariant* propertyValue(const Reply& reply) {
    GVariant* boxed = first(reply);
    if (!boxed) return nullptr;
    GVariant* inner = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    return inner;
}

// Why a read gave nothing. An object without the interface, method or
// property asked for lacks it, and nothing is missing; but every live object
// has the Accessible interface, so such an answer to one of its calls means
// the object went away during the reading (GDBus answers so for a path it
// no longer serves).
std::optional<OmitReason> faultOf(const Reply& reply, bool mayLack) {
    if (reply.value || !reply.error) return std::nullopt;
    if (reply.timedOut) return OmitReason::timeout;
    if (!mayLack) return OmitReason::error;
    for (const char* lacking :
         {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownInterface",
          "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownProperty",
          "org.freedesktop.DBus.Error.InvalidArgs", "org.freedesktop.DBus.Error.NotSupported"})
        if (reply.error->find(lacking) != std::string::npos) return std::nullopt;
    return OmitReason::error;
}

// Keeps the first fault of object `i`'s replies.
void note(Faults* faults, std::size_t i, const Reply& reply, bool mayLack = true) {
    if (faults && !(*faults)[i]) (*faults)[i] = faultOf(reply, mayLack);
}

void start(Faults* faults, std::size_t count) {
    if (faults) faults->assign(count, std::nullopt);
}

}  // namespace

bool Accessible::implements(std::string_view interface) const {
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

void AtspiTree::registerForEvents() {
    bus.call(Call{registryBus, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                  "RegisterEvent", Variant(g_variant_new("(s)", "object:children-changed"))},
             timeout);
}

std::vector<ObjectRef> AtspiTree::applications() {
    Reply reply = bus.call(
        Call{registryBus, rootPath, accessibleInterface, "GetChildren", Variant()}, timeout);
    GVariant* array = first(reply);
    std::vector<ObjectRef> out = refsOf(array);
    if (array) g_variant_unref(array);
    return out;
}

std::map<std::string, std::int32_t> AtspiTree::processIds(const std::vector<std::string>& names) {
    std::vector<Call> batch;
    for (const auto& name : names)
        batch.push_back(Call{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                             Variant(g_variant_new("(s)", name.c_str()))});
    auto replies = bus.callAll(batch, timeout, budget);
    std::map<std::string, std::int32_t> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        GVariant* pid = first(replies[i]);
        if (pid && g_variant_is_of_type(pid, G_VARIANT_TYPE_UINT32))
            out[names[i]] = static_cast<std::int32_t>(g_variant_get_uint32(pid));
        if (pid) g_variant_unref(pid);
    }
    return out;
}

std::pair<std::string, std::string> AtspiTree::toolkit(const std::string& busName) {
    const ObjectRef root{busName, rootPath};
    auto names = properties({root}, "org.a11y.atspi.Application", "ToolkitName");
    auto versions = properties({root}, "org.a11y.atspi.Application", "Version");
    auto text = [](const Reply& reply) {
        std::string out;
        if (GVariant* v = propertyValue(reply)) {
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
                out = g_variant_get_string(v, nullptr);
            g_variant_unref(v);
        }
        return out;
    };
    return {text(names.front()), text(versions.front())};
}

std::optional<std::vector<Accessible>> AtspiTree::cacheItems(const std::string& busName) {
    // One call that the app answers with everything: tried once, as a
    // second try would make it do all that work again.
    Reply reply = bus.callOnce(
        Call{busName, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", Variant()},
        bulkTimeout);
    GVariant* items = first(reply);
    if (!items) return std::nullopt;
    std::optional<std::vector<Accessible>> out;
    if (g_variant_is_of_type(items, G_VARIANT_TYPE("a((so)(so)(so)iiassusau)"))) {
        out.emplace();
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        GVariant* item = nullptr;
        while ((item = g_variant_iter_next_value(&iter))) {
            Accessible a;
            const gchar *bus1, *path1, *bus2, *path2, *bus3, *path3, *name, *description;
            GVariant *interfaces = nullptr, *states = nullptr;
            gint32 index = 0, count = 0;
            guint32 role = 0;
            g_variant_get(item, "((&s&o)(&s&o)(&s&o)ii@as&su&s@au)", &bus1, &path1, &bus2, &path2,
                          &bus3, &path3, &index, &count, &interfaces, &name, &role, &description,
                          &states);
            a.ref = ObjectRef{bus1, path1};
            a.parent = ObjectRef{bus3, path3};
            a.index = index;
            a.childCount = count;
            a.interfaces = stringsOf(interfaces);
            a.name = name;
            a.role = role;
            a.description = description;
            a.states = statesOf(states);
            g_variant_unref(interfaces);
            g_variant_unref(states);
            g_variant_unref(item);
            out->push_back(std::move(a));
        }
    }
    g_variant_unref(items);
    return out;
}

std::vector<Reply> AtspiTree::calls(const std::vector<ObjectRef>& refs, const char* interface,
                                    const char* method, GVariant* (*arguments)()) {
    std::vector<Call> batch;
    batch.reserve(refs.size());
    for (const auto& ref : refs)
        batch.push_back(Call{ref.bus, ref.path, interface, method, Variant(arguments())});
    return bus.callAll(batch, timeout, budget);
}

std::vector<Reply> AtspiTree::properties(const std::vector<ObjectRef>& refs, const char* interface,
                                         const char* property) {
    std::vector<Call> batch;
    batch.reserve(refs.size());
    for (const auto& ref : refs)
        batch.push_back(Call{ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Get",
                             Variant(g_variant_new("(ss)", interface, property))});
    return bus.callAll(batch, timeout, budget);
}

std::vector<std::optional<std::vector<ObjectRef>>> AtspiTree::children(
    const std::vector<ObjectRef>& refs, Faults* faults) {
    auto replies = calls(refs, accessibleInterface, "GetChildren", noArguments);
    start(faults, refs.size());
    std::vector<std::optional<std::vector<ObjectRef>>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Reply& reply = replies[i];
        note(faults, i, reply, false);
        GVariant* array = first(reply);
        if (array) {
            out.push_back(refsOf(array));
            g_variant_unref(array);
        } else {
            out.push_back(std::nullopt);
        }
    }
    return out;
}

std::vector<std::optional<ObjectRef>> AtspiTree::childrenAt(const std::vector<ObjectRef>& refs,
                                                            const std::vector<int>& indexes,
                                                            Faults* faults) {
    std::vector<Call> batch;
    for (std::size_t i = 0; i < refs.size(); ++i)
        batch.push_back(Call{refs[i].bus, refs[i].path, accessibleInterface, "GetChildAtIndex",
                             Variant(g_variant_new("(i)", indexes[i]))});
    auto replies = bus.callAll(batch, timeout, budget);
    start(faults, refs.size());
    std::vector<std::optional<ObjectRef>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        note(faults, i, replies[i], false);
        std::optional<ObjectRef> child;
        GVariant* v = first(replies[i]);
        if (v && g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
            const gchar* name = nullptr;
            const gchar* path = nullptr;
            g_variant_get(v, "(&s&o)", &name, &path);
            // Past the last child, the null object.
            if (std::string_view(path) != "/org/a11y/atspi/null") child = ObjectRef{name, path};
        }
        if (v) g_variant_unref(v);
        out.push_back(std::move(child));
    }
    return out;
}

std::vector<std::optional<Accessible>> AtspiTree::describe(const std::vector<ObjectRef>& refs,
                                                           Faults* faults) {
    // One batch of every call: the app answers them in a stream.
    std::vector<Call> batch;
    for (const auto& ref : refs) {
        auto get = [&](const char* property) {
            return Call{ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Get",
                        Variant(g_variant_new("(ss)", accessibleInterface, property))};
        };
        batch.push_back(Call{ref.bus, ref.path, accessibleInterface, "GetRole", Variant()});
        batch.push_back(get("Name"));
        batch.push_back(get("Description"));
        batch.push_back(Call{ref.bus, ref.path, accessibleInterface, "GetState", Variant()});
        batch.push_back(Call{ref.bus, ref.path, accessibleInterface, "GetInterfaces", Variant()});
        batch.push_back(get("ChildCount"));
    }
    auto replies = bus.callAll(batch, timeout, budget);
    start(faults, refs.size());
    std::vector<std::optional<Accessible>> out;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const Reply* r = &replies[i * 6];
        note(faults, i, r[0], false);
        for (int k = 1; k < 6; ++k) note(faults, i, r[k]);
        GVariant* role = first(r[0]);
        if (!role) {
            out.push_back(std::nullopt);
            continue;
        }
        Accessible a;
        a.ref = refs[i];
        if (g_variant_is_of_type(role, G_VARIANT_TYPE_UINT32)) a.role = g_variant_get_uint32(role);
        g_variant_unref(role);
        for (auto [at, field] : {std::pair{1, &a.name}, std::pair{2, &a.description}})
            if (GVariant* v = propertyValue(r[at])) {
                if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
                    *field = g_variant_get_string(v, nullptr);
                g_variant_unref(v);
            }
        if (GVariant* s = first(r[3])) {
            a.states = statesOf(s);
            g_variant_unref(s);
        }
        if (GVariant* s = first(r[4])) {
            a.interfaces = stringsOf(s);
            g_variant_unref(s);
        }
        a.childCount = -1;
        if (GVariant* v = propertyValue(r[5])) {
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
                a.childCount = g_variant_get_int32(v);
            g_variant_unref(v);
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<std::optional<Rect>> AtspiTree::extents(const std::vector<ObjectRef>& refs,
                                                    std::uint32_t coordType, Faults* faults) {
    std::vector<Call> batch;
    for (const auto& ref : refs)
        batch.push_back(Call{ref.bus, ref.path, "org.a11y.atspi.Component", "GetExtents",
                             Variant(g_variant_new("(u)", coordType))});
    auto replies = bus.callAll(batch, timeout, budget);
    start(faults, refs.size());
    std::vector<std::optional<Rect>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        note(faults, i, replies[i]);
        GVariant* box = first(replies[i]);
        std::optional<Rect> rect;
        if (box && g_variant_is_of_type(box, G_VARIANT_TYPE("(iiii)"))) {
            gint32 x, y, w, h;
            g_variant_get(box, "(iiii)", &x, &y, &w, &h);
            // An unmapped GTK3 widget reports INT_MIN: it has no position.
            if (x != INT_MIN && y != INT_MIN && w >= 0 && h >= 0)
                rect = Rect{double(x), double(y), double(w), double(h)};
        }
        if (box) g_variant_unref(box);
        out.push_back(rect);
    }
    return out;
}

std::vector<std::vector<std::string>> AtspiTree::actionNames(const std::vector<ObjectRef>& refs,
                                                             Faults* faults) {
    auto counts = properties(refs, "org.a11y.atspi.Action", "NActions");
    start(faults, refs.size());
    for (std::size_t i = 0; i < counts.size(); ++i) note(faults, i, counts[i]);
    std::vector<Call> batch;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        GVariant* v = propertyValue(counts[i]);
        int n = v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : 0;
        if (v) g_variant_unref(v);
        // A sane bound: no control offers more actions than this.
        for (int k = 0; k < std::min(n, 32); ++k) {
            batch.push_back(Call{refs[i].bus, refs[i].path, "org.a11y.atspi.Action", "GetName",
                                 Variant(g_variant_new("(i)", k))});
            owner.push_back(i);
        }
    }
    auto replies = bus.callAll(batch, timeout, budget);
    std::vector<std::vector<std::string>> out(refs.size());
    for (std::size_t j = 0; j < replies.size(); ++j) {
        note(faults, owner[j], replies[j]);
        GVariant* name = first(replies[j]);
        if (name && g_variant_is_of_type(name, G_VARIANT_TYPE_STRING))
            out[owner[j]].emplace_back(g_variant_get_string(name, nullptr));
        if (name) g_variant_unref(name);
    }
    return out;
}

std::vector<std::optional<std::string>> AtspiTree::texts(const std::vector<ObjectRef>& refs,
                                                         Faults* faults) {
    // GTK4 answers GetText(0, -1) with nothing; the character count bounds it.
    auto counts = properties(refs, "org.a11y.atspi.Text", "CharacterCount");
    start(faults, refs.size());
    for (std::size_t i = 0; i < counts.size(); ++i) note(faults, i, counts[i]);
    std::vector<Call> batch;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        GVariant* v = propertyValue(counts[i]);
        int n = v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : -1;
        if (v) g_variant_unref(v);
        batch.push_back(Call{refs[i].bus, refs[i].path, "org.a11y.atspi.Text", "GetText",
                             Variant(g_variant_new("(ii)", 0, n))});
    }
    auto replies = bus.callAll(batch, timeout, budget);
    std::vector<std::optional<std::string>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        note(faults, i, replies[i]);
        GVariant* text = first(replies[i]);
        if (text && g_variant_is_of_type(text, G_VARIANT_TYPE_STRING))
            out.emplace_back(g_variant_get_string(text, nullptr));
        else
            out.emplace_back(std::nullopt);
        if (text) g_variant_unref(text);
    }
    return out;
}

std::vector<std::optional<double>> AtspiTree::values(const std::vector<ObjectRef>& refs,
                                                     Faults* faults) {
    auto replies = properties(refs, "org.a11y.atspi.Value", "CurrentValue");
    start(faults, refs.size());
    std::vector<std::optional<double>> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        note(faults, i, replies[i]);
        GVariant* v = propertyValue(replies[i]);
        if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE))
            out.emplace_back(g_variant_get_double(v));
        else
            out.emplace_back(std::nullopt);
        if (v) g_variant_unref(v);
    }
    return out;
}

std::vector<std::vector<ObjectRef>> AtspiTree::labelledBy(const std::vector<ObjectRef>& refs,
                                                          Faults* faults) {
    constexpr guint32 labelledByRelation = 2;
    auto replies = calls(refs, accessibleInterface, "GetRelationSet", noArguments);
    start(faults, refs.size());
    std::vector<std::vector<ObjectRef>> out(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        note(faults, i, replies[i]);
        GVariant* set = first(replies[i]);
        if (set && g_variant_is_of_type(set, G_VARIANT_TYPE("a(ua(so))"))) {
            GVariantIter iter;
            g_variant_iter_init(&iter, set);
            guint32 type = 0;
            GVariant* targets = nullptr;
            while (g_variant_iter_next(&iter, "(u@a(so))", &type, &targets)) {
                if (type == labelledByRelation) {
                    auto refsFound = refsOf(targets);
                    out[i].insert(out[i].end(), refsFound.begin(), refsFound.end());
                }
                g_variant_unref(targets);
            }
        }
        if (set) g_variant_unref(set);
    }
    return out;
}

std::vector<std::map<std::string, std::string>> AtspiTree::attributes(
    const std::vector<ObjectRef>& refs, Faults* faults) {
    auto replies = calls(refs, accessibleInterface, "GetAttributes", noArguments);
    start(faults, refs.size());
    std::vector<std::map<std::string, std::string>> out(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        note(faults, i, replies[i]);
        GVariant* dict = first(replies[i]);
        if (dict && g_variant_is_of_type(dict, G_VARIANT_TYPE("a{ss}"))) {
            GVariantIter iter;
            g_variant_iter_init(&iter, dict);
            const gchar *key = nullptr, *value = nullptr;
            while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[i][key] = value;
        }
        if (dict) g_variant_unref(dict);
    }
    return out;
}

Reply AtspiTree::doAction(const ObjectRef& ref, int index) {
    // A menu item's handler may run a modal dialog (Save As...) inside the
    // call; so may a handler of what the other actions change (kept alike).
    return bus.callKept(Call{ref.bus, ref.path, "org.a11y.atspi.Action", "DoAction",
                             Variant(g_variant_new("(i)", index))},
                        timeout);
}

Reply AtspiTree::setTextContents(const ObjectRef& ref, const std::string& text) {
    return bus.callKept(Call{ref.bus, ref.path, "org.a11y.atspi.EditableText", "SetTextContents",
                             Variant(g_variant_new("(s)", text.c_str()))},
                        timeout);
}

Reply AtspiTree::insertText(const ObjectRef& ref, int position, const std::string& text) {
    // The length is in bytes, as GTK reads it (a count of characters cuts
    // accents and CJK short); a toolkit that counts characters stops at the
    // text's end.
    const gint32 length = static_cast<gint32>(text.size());
    return bus.call(Call{ref.bus, ref.path, "org.a11y.atspi.EditableText", "InsertText",
                         Variant(g_variant_new("(isi)", position, text.c_str(), length))},
                    timeout);
}

Reply AtspiTree::setCurrentValue(const ObjectRef& ref, double value) {
    return bus.callKept(Call{ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Set",
                             Variant(g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue",
                                                   g_variant_new_double(value)))},
                        timeout);
}

Reply AtspiTree::grabFocus(const ObjectRef& ref) {
    return bus.callKept(Call{ref.bus, ref.path, "org.a11y.atspi.Component", "GrabFocus", Variant()},
                        timeout);
}

Reply AtspiTree::selectChild(const ObjectRef& ref, int index) {
    return bus.callKept(Call{ref.bus, ref.path, "org.a11y.atspi.Selection", "SelectChild",
                             Variant(g_variant_new("(i)", index))},
                        timeout);
}

std::optional<int> AtspiTree::caretOffset(const ObjectRef& ref) {
    auto replies = properties({ref}, "org.a11y.atspi.Text", "CaretOffset");
    GVariant* v = propertyValue(replies.front());
    std::optional<int> out;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(v);
    if (v) g_variant_unref(v);
    return out;
}

Reply AtspiTree::setCaretOffset(const ObjectRef& ref, int offset) {
    return bus.call(Call{ref.bus, ref.path, "org.a11y.atspi.Text", "SetCaretOffset",
                         Variant(g_variant_new("(i)", offset))},
                    timeout);
}

std::vector<std::optional<std::string>> AtspiTree::documentURLs(
    const std::vector<ObjectRef>& refs) {
    std::vector<Call> batch;
    for (const auto& ref : refs)
        batch.push_back(Call{ref.bus, ref.path, "org.a11y.atspi.Document", "GetAttributeValue",
                             Variant(g_variant_new("(s)", "DocURL"))});
    auto replies = bus.callAll(batch, timeout, budget);
    std::vector<std::optional<std::string>> out;
    for (auto& reply : replies) {
        GVariant* url = first(reply);
        std::optional<std::string> text;
        if (url && g_variant_is_of_type(url, G_VARIANT_TYPE_STRING)) {
            text = g_variant_get_string(url, nullptr);
            if (text->empty()) text.reset();
        }
        if (url) g_variant_unref(url);
        out.push_back(std::move(text));
    }
    return out;
}

std::optional<ObjectRef> AtspiTree::parent(const ObjectRef& ref) {
    auto replies = properties({ref}, accessibleInterface, "Parent");
    GVariant* v = propertyValue(replies.front());
    std::optional<ObjectRef> out;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get(v, "(&s&o)", &name, &path);
        // The null object ends the chain.
        if (std::string_view(path) != "/org/a11y/atspi/null") out = ObjectRef{name, path};
    }
    if (v) g_variant_unref(v);
    return out;
}

std::optional<ObjectRef> AtspiTree::focusedUnder(const ObjectRef& root) {
    return firstWithState(root, State::focused);
}

std::optional<ObjectRef> AtspiTree::firstWithState(const ObjectRef& root, int state) {
    // A match rule: these states all set (two 32-bit words), any attributes,
    // roles and interfaces, not inverted.
    constexpr int matchAll = 1;
    constexpr guint32 canonicalOrder = 1;
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    const auto bit = static_cast<gint32>(1U << (state % 32));
    g_variant_builder_add(&states, "i", state < 32 ? bit : 0);
    g_variant_builder_add(&states, "i", state < 32 ? 0 : bit);
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, matchAll, nullptr, matchAll,
                                   nullptr, matchAll, nullptr, matchAll, FALSE);
    Reply reply = bus.call(
        Call{root.bus, root.path, "org.a11y.atspi.Collection", "GetMatches",
             Variant(g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, canonicalOrder, 1, TRUE))},
        timeout);
    // GTK 4 has no Collection: its object is found by a walk.
    if (reply.error) return walkForState(root, state);
    GVariant* array = first(reply);
    std::vector<ObjectRef> found = refsOf(array);
    if (array) g_variant_unref(array);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<ObjectRef> AtspiTree::walkForState(const ObjectRef& root, int state) {
    // A level at a time, one batch each.
    constexpr std::size_t maxWalked = 5000;
    std::vector<ObjectRef> level{root};
    for (std::size_t walked = 0; !level.empty() && walked < maxWalked; walked += level.size()) {
        const auto described = describe(level);
        std::vector<ObjectRef> readable;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (!described[i]) continue;
            if (described[i]->has(state)) return level[i];
            readable.push_back(level[i]);
        }
        std::vector<ObjectRef> next;
        for (const auto& kids : children(readable))
            if (kids) next.insert(next.end(), kids->begin(), kids->end());
        level = std::move(next);
    }
    return std::nullopt;
}

}  // namespace quill::linux_desktop
