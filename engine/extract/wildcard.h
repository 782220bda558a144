// The engine's wildcard matcher and the file-mask rules built on it.
//
// WildcardMatch: "*" matches any run of characters, separators included, "?" any one character. A "*" that is
// not the last mask character never matches an empty remainder of the name ("a*" matches "a", "a**" does not),
// and a mask (or the part after a "*") that is exactly "*.*" matches anything. Case folding, when asked for,
// lowers only the ASCII letters. Both texts end at their first zero character, if any.
//
// MatchesMask: one name against one file mask. An empty mask matches nothing; "*.*" stands for "*"; a mask
// ending in "." selects names without an extension; a trailing "." of the name is ignored; case is folded.
#pragma once

#include <string_view>

namespace zipengine {

bool WildcardMatch(std::u16string_view name, std::u16string_view mask, bool fold);
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

}  // namespace zipengine
