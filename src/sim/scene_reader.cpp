#include "sim/scene_reader.h"

#include <algorithm>
#include <cmath>

namespace quill::sim {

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

std::optional<std::string> SceneNode::optionalString(std::string_view key) const {
    auto m = member(key);
    if (!m || m->isNull()) return std::nullopt;
    return m->asString();
}

}  // namespace quill::sim
