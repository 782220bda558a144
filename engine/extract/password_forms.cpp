#include "engine/extract/password_forms.h"

#include "rtl/codepages.h"
#include "rtl/strings.h"

namespace zipengine {

std::vector<std::string> PasswordForms(const std::string& password) {
    std::vector<std::string> forms{password};
    const std::u16string text = rtl::FromUtf8(password);
    if (rtl::ToUtf8(text) != password) return forms;  // not UTF-8: the bytes are all there is
    const std::string ansi = rtl::UnicodeToAnsi(text);
    // A character the code page lacks would have become '?': that form is no one's password.
    if (ansi != password && rtl::AnsiToUnicode(ansi) == text) forms.push_back(ansi);
    return forms;
}

}  // namespace zipengine
