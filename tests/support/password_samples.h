// A non-ASCII password in both byte forms and deflated entries encrypted with it, for the password tests of the
// engine and of gobd-unzip.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tests/support/archive_builder.h"

namespace testsupport {

inline const std::string kUtf8 =
    "Gr\xC3\xBC\xC3\x9F"
    "e";  // "Grüße" as UTF-8
inline const std::string kAnsi =
    "Gr\xFC\xDF"
    "e";  // the same in code page 1252

// A deflated entry, AES-encrypted with aesPassword when one is given.
inline CraftedEntry Entry(std::string name, std::string data, std::optional<std::string> aesPassword = std::nullopt) {
    CraftedEntry e = CraftedFile(std::move(name), std::move(data), true);
    e.aesPassword = std::move(aesPassword);
    return e;
}

}  // namespace testsupport
