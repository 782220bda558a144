// The system's ANSI and OEM code pages and conversions between them and UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// The code pages are chosen from the locale (LC_ALL, LC_CTYPE, LANG) the way Windows chooses them for that
// language: German and Western European 1252/850, US English 1252/437, and so on; 1252/850 by default.
int AnsiCodePage();
int OemCodePage();
// Overrides the chosen code pages (tests and callers that know better); 0 restores the locale's choice.
void SetCodePages(int ansiCodePage, int oemCodePage);

// The locale name that decides the code pages: the first non-empty of LC_ALL, LC_CTYPE and LANG (read afresh).
std::string EnvironmentLocaleName();
// The code pages Windows uses for a locale name such as "de_DE.UTF-8" or "sr_RS@latin"; 1252/850 for "C", "POSIX",
// an empty name and languages without an entry of their own.
int AnsiCodePageForLocale(const std::string& localeName);
int OemCodePageForLocale(const std::string& localeName);

// Decodes 8-bit text in a code page (single-byte tables; 65001 is UTF-8). Unknown code pages, and the multi-byte
// East Asian pages 932, 936, 949 and 950, decode and encode as 1252.
std::u16string CodePageToUnicode(std::string_view bytes, int codePage);
// Encodes UTF-16 text in a code page; characters without a mapping become '?'.
std::string UnicodeToCodePage(std::u16string_view text, int codePage);

std::u16string AnsiToUnicode(std::string_view bytes);
std::string UnicodeToAnsi(std::u16string_view text);

// Converts in place from the OEM to the ANSI code page, up to (not including) the first zero byte; the bytes from
// the zero on stay as they are. A character the ANSI page lacks becomes '?'. Equal pages leave the bytes alone.
void OemToAnsi(std::string& bytes);

}  // namespace rtl
