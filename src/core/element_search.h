// find's answer: the elements of one observation that a query matches, in
// tree order, each as an observation shows it but without its children, with
// the roles and names of its ancestors so a broker can tell two "Delete"
// buttons apart without reading the tree.
#pragma once

#include <cstddef>

#include "core/classifier.h"
#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "core/element_query.h"

namespace quill {

class ElementSearch {
  public:
    ElementSearch(const Observation& observation, const CommitClassifier& classifier);

    // {"observationVersion", "matches", "truncated"} and, when the reading
    // was cut, "omitted". `truncated`: the list may be incomplete, because
    // more than `maxResults` matched or the reading left elements out.
    Json find(const ElementQuery& query, std::size_t maxResults);
    // The first match in tree order with its path, or null.
    Json first(const ElementQuery& query);

  private:
    void walk(const RawNode& node, const ElementQuery& query, std::size_t maxResults);

    const Observation& observation;
    PressKinds kinds;
    Json path = Json::array();  // the ancestors of the node being walked
    Json matches = Json::array();
    bool more = false;
};

}  // namespace quill
