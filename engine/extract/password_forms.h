// The byte forms in which a password is tried. Front ends hand the engine passwords as UTF-8; archives were made
// with the password's bytes either in UTF-8 or in the code page of the maker's system, and nothing in an entry
// says which.
#pragma once

#include <string>
#include <vector>

namespace zipengine {

// The password as given, then, when it is well-formed UTF-8 with characters beyond ASCII that the system's ANSI
// code page can all represent, the same text in that code page. Never empty; no form appears twice.
std::vector<std::string> PasswordForms(const std::string& password);

}  // namespace zipengine
