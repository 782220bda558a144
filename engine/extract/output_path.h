// Where an extracted entry is written: names taken from the archive are confined to the destination folder.
#pragma once

#include <string>
#include <vector>

namespace zipengine {

// Turns a stored entry name ("\" or "/" separators) into a name relative to the destination folder: a drive
// letter at the very start ("C:") and leading separators are removed ("\\srv\share\x" becomes srv\share\x),
// empty and "." components dropped, and the remaining components joined with "\"; a ":" anywhere else is an
// ordinary character. Returns false when a component is "..": such a name would climb out of the destination and
// is refused; so is a name holding a zero character, which the file system would cut short. A folder name keeps a
// trailing "\".
bool ConfineArchiveName(const std::u16string& storedName, std::u16string& confined);

// A stored name that ends with a separator ("/" or "\") names a folder.
bool IsFolderName(const std::u16string& storedName);

// A name that starts with a separator, or holds a ":" or two consecutive backslashes, is a complete path: the
// destination folder is not put in front of it (names given by an OnExtractFile handler).
bool IsCompletePath(const std::u16string& name);

// The folder with a trailing separator ("\" appended unless it ends with "\" or "/").
std::u16string WithTrailingSeparator(const std::u16string& folder);

// The non-empty components of a name split at "\" and "/", in UTF-8 as the file system takes them.
std::vector<std::string> PathComponents(const std::u16string& name);

}  // namespace zipengine
