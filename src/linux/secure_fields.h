// Which fields hold a password, PIN or passphrase: the helper never reads
// them, captures them or types into them. AT-SPI's password-text role is not
// enough: zenity --password shows a plain entry in a dialog titled "Type your
// password", and a GTK4 entry with its text hidden is a plain text.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill::linux_desktop {

// True for a password-text; for a text or an entry, true when its own name,
// the text of its label or the title of the dialog holding it names a
// password (the words are in secure_fields.cpp). `dialogTitle` is empty for a
// field in an ordinary window: a main window titled "Passwords and Keys" does
// not make its search field secret. Every other role is never secure.
bool isSecureField(std::uint32_t role, std::string_view name, std::string_view labelText,
                   std::string_view dialogTitle);

}  // namespace quill::linux_desktop
