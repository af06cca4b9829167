// Lexicon(json) loads any document: a document that is not JSON throws the
// JSON reader's error (a parse error, or out_of_range 406 for a number too
// large for a double), one that is not a lexicon a HelperError; anything else
// escaping, or a crash, is a finding. What loads must also build a
// classifier that can classify.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/classifier.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/lexicon.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        Lexicon lexicon(json);
        const CommitClassifier classifier(std::move(lexicon));
        for (const char* name : {"Pay now", "Send", "立即付款", "Delete all", "OK", ""}) {
            (void)classifier.classifyPress("button", name);
            (void)classifier.classifyPress("link", name);
        }
        ClassifyInput key;
        key.actionType = "key";
        key.key = "return";
        key.modifiers = {"cmd"};
        (void)classifier.classify(key);
    } catch (const HelperError&) {
    } catch (const Json::parse_error&) {
    } catch (const Json::out_of_range& error) {
        if (error.id != 406) throw;
    }
    return 0;
}
