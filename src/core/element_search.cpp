#include "core/element_search.h"

#include "core/observation_json.h"

namespace quill {

ElementSearch::ElementSearch(const Observation& observation_, const CommitClassifier& classifier)
    : observation(observation_), kinds(observation_, classifier) {}

Json ElementSearch::find(const ElementQuery& query, std::size_t maxResults) {
    path = Json::array();
    matches = Json::array();
    more = false;
    walk(observation.root(), query, maxResults);
    Json out = {{"observationVersion", observation.version()},
                {"matches", std::move(matches)},
                {"truncated", more || observation.truncated()}};
    if (observation.truncated()) out["omitted"] = omittedJSON(observation.omitted());
    return out;
}

Json ElementSearch::first(const ElementQuery& query) {
    Json found = find(query, 1)["matches"];
    return found.empty() ? Json(nullptr) : found[0];
}

void ElementSearch::walk(const RawNode& node, const ElementQuery& query, std::size_t maxResults) {
    if (more) return;
    if (query.matches(node, kinds)) {
        if (matches.size() == maxResults) {
            more = true;
            return;
        }
        Json element = elementAloneJSON(observation, node, kinds);
        element["path"] = path;
        matches.push_back(std::move(element));
    }
    if (node.children.empty()) return;
    Json step = {{"role", node.role}};
    if (!node.name.empty()) step["name"] = node.name;
    path.push_back(std::move(step));
    for (const auto& child : node.children) walk(*child, query, maxResults);
    path.erase(path.size() - 1);
}

}  // namespace quill
