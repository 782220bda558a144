// The two forms of an entry name. The archive and its directory keep a name as stored, with "/" between folders;
// the engine compares masks with and hands out names with "\" between folders (events, TZAArchiveItem). A name
// changes form where it crosses that edge, and nowhere else; front ends show names in the "/" form.
#pragma once

#include <string>
#include <string_view>

#include "rtl/strings.h"

namespace zipengine {

// The name with every "/" turned into "\": the form of events, masks and TZAArchiveItem.
inline std::u16string EngineName(std::u16string_view name) { return rtl::ReplaceAll(name, u'/', u'\\'); }

// The name with every "\" turned into "/": the form of the directory, and the one people read.
inline std::u16string SlashName(std::u16string_view name) { return rtl::ReplaceAll(name, u'\\', u'/'); }

}  // namespace zipengine
