#include "sim/scene_reader.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quill::sim {

namespace {

// Where the parser is: one level per object or array being read, with the
// keys seen so far or the index of the item being read.
struct Level {
    bool object = false;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
};

std::string pathOf(const std::vector<Level>& levels, std::size_t depth) {
    std::string path = "$";
    for (std::size_t i = 0; i < depth; ++i)
        path +=
            levels[i].object ? "." + levels[i].key : "[" + std::to_string(levels[i].index) + "]";
    return path;
}

// "line 2, column 12" of a 1-based byte offset.
std::string placeOf(std::string_view text, std::size_t byte) {
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const std::size_t start = text.rfind('\n', at == 0 ? std::string_view::npos : at - 1);
    const std::size_t column = start == std::string_view::npos || at == 0 ? at + 1 : at - start;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Json parseScene(std::string_view text) {
    std::vector<Level> levels;
    auto itemDone = [&] {
        if (!levels.empty() && !levels.back().object) ++levels.back().index;
    };
    Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                levels.push_back(Level{event == Json::parse_event_t::object_start});
                break;
            case Json::parse_event_t::key: {
                Level& level = levels.back();
                level.key = parsed.get<std::string>();
                if (!level.keys.insert(level.key).second)
                    throw SceneError("scene: " + pathOf(levels, levels.size()) +
                                     ": the key is given twice");
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                levels.pop_back();
                itemDone();
                break;
            case Json::parse_event_t::value:
                itemDone();
                break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), track);
    } catch (const Json::parse_error& error) {
        // The reader's own words, without its prefix and its idea of the place.
        std::string reason = error.what();
        for (const char* cut : {"column ", "parse error: ", "] "}) {
            auto at = reason.find(cut);
            if (at == std::string::npos) continue;
            auto colon = reason.find(": ", at);
            if (colon != std::string::npos) {
                reason = reason.substr(colon + 2);
                break;
            }
        }
        throw SceneError("scene: " + placeOf(text, error.byte) + ": " + reason);
    }
}

void SceneNode::fail(std::string_view what) const {
    throw SceneError("scene: " + path_ + ": " + std::string(what));
}

std::optional<SceneNode> SceneNode::member(std::string_view key) const {
    if (!isObject()) fail("expected an object");
    auto found = value_->find(key);
    if (found == value_->end()) return std::nullopt;
    return SceneNode(*found, path_ + "." + std::string(key));
}

SceneNode SceneNode::required(std::string_view key) const {
    auto found = member(key);
    if (!found) fail("missing \"" + std::string(key) + "\"");
    return *found;
}

void SceneNode::allowOnly(std::initializer_list<std::string_view> keys) const {
    if (!isObject()) fail("expected an object");
    for (const auto& [key, value] : value_->items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            fail("unknown key \"" + key + "\"");
}

std::vector<SceneNode> SceneNode::items() const {
    if (!isArray()) fail("expected an array");
    std::vector<SceneNode> out;
    for (std::size_t i = 0; i < value_->size(); ++i)
        out.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
    return out;
}

std::vector<std::pair<std::string, SceneNode>> SceneNode::members() const {
    if (!isObject()) fail("expected an object");
    std::vector<std::pair<std::string, SceneNode>> out;
    for (const auto& [key, value] : value_->items())
        out.emplace_back(key, SceneNode(value, path_ + "." + key));
    return out;
}

std::string SceneNode::asString() const {
    if (!isString()) fail("expected a string");
    return value_->get<std::string>();
}

bool SceneNode::asBool() const {
    if (!value_->is_boolean()) fail("expected true or false");
    return value_->get<bool>();
}

double SceneNode::asNumber() const {
    if (!value_->is_number()) fail("expected a number");
    return value_->get<double>();
}

std::int64_t SceneNode::asInteger() const {
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    if (value_->is_number_unsigned() && value_->get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(value_->get<std::uint64_t>());
    if (value_->is_number_float()) {
        double d = value_->get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
            return static_cast<std::int64_t>(d);
    }
    fail("expected an integer");
}

Rect SceneNode::asRect() const {
    if (!isArray() || value_->size() != 4) fail("expected [x, y, width, height]");
    for (const auto& n : *value_)
        if (!n.is_number()) fail("expected [x, y, width, height]");
    return Rect{(*value_)[0].get<double>(), (*value_)[1].get<double>(), (*value_)[2].get<double>(),
                (*value_)[3].get<double>()};
}

double SceneNode::asSeconds() const {
    if (!value_->is_number() || !std::isfinite(value_->get<double>()) || value_->get<double>() < 0)
        fail("expected seconds, 0 or more");
    return value_->get<double>();
}

std::string SceneNode::stringOr(std::string_view key, std::string fallback) const {
    auto m = member(key);
    return m ? m->asString() : std::move(fallback);
}

bool SceneNode::boolOr(std::string_view key, bool fallback) const {
    auto m = member(key);
    return m ? m->asBool() : fallback;
}

double SceneNode::numberOr(std::string_view key, double fallback) const {
    auto m = member(key);
    return m ? m->asNumber() : fallback;
}

double SceneNode::secondsOr(std::string_view key, double fallback) const {
    auto m = member(key);
    return m ? m->asSeconds() : fallback;
}

std::optional<std::string> SceneNode::optionalString(std::string_view key) const {
    auto m = member(key);
    if (!m || m->isNull()) return std::nullopt;
    return m->asString();
}

}  // namespace quill::sim
