#include "linux/secure_fields.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/desktop/label.h"
#include "linux/atspi_roles.h"

namespace quill::linux_desktop {
namespace {

// Words that name a secret, kept short: each one costs false positives (a
// text field wrongly kept from the agent), never a leak. Latin-script words
// are compared as Label tokens, so whole words only and ignoring case:
// "PIN:" matches, "Pinned", "Spinner" and "Shopping" do not. Chinese words are
// matched as substrings, as Chinese is written without spaces.
constexpr std::string_view latinWords[] = {
    "password",    "passphrase", "passcode", "passwd", "pin",  // English
    "kata laluan", "katalaluan",                               // Malay
    "kata sandi",  // Indonesian, which Malay speakers often meet in software
};
constexpr std::string_view cjkWords[] = {
    "密码",  "密碼",   // password, simplified and traditional
    "口令",            // pass word, as in a spoken watchword
    "pin码", "pin碼",  // "PIN码" is one token, so "pin" alone does not find it
};

bool containsPhrase(const std::vector<std::string>& tokens,
                    const std::vector<std::string>& phrase) {
    return std::search(tokens.begin(), tokens.end(), phrase.begin(), phrase.end()) != tokens.end();
}

const std::vector<std::vector<std::string>>& latinPhrases() {
    static const std::vector<std::vector<std::string>> phrases = [] {
        std::vector<std::vector<std::string>> out;
        for (std::string_view word : latinWords) out.push_back(Label::tokenize(word));
        return out;
    }();
    return phrases;
}

bool namesASecret(std::string_view text) {
    if (text.empty()) return false;
    const Label label(text);
    for (const std::vector<std::string>& phrase : latinPhrases())
        if (containsPhrase(label.tokens, phrase)) return true;
    for (std::string_view word : cjkWords)
        if (label.joined.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

bool isSecureField(std::uint32_t role, std::string_view name, std::string_view labelText,
                   std::string_view dialogTitle) {
    if (role == Role::passwordText) return true;
    if (role != Role::text && role != Role::entry) return false;
    return namesASecret(name) || namesASecret(labelText) || namesASecret(dialogTitle);
}

}  // namespace quill::linux_desktop
