// Where an extracted entry is written: names taken from the archive are confined to the destination folder.
#pragma once

#include <string>

namespace zipengine {

// Turns a stored entry name ("\" or "/" separators) into a name relative to the destination folder: drive
// prefixes ("C:"), server shares ("\\server\share") and leading separators are removed, empty and "."
// components dropped, and the remaining components joined with "\". Returns false when a component is "..":
// such a name would climb out of the destination and is refused; so is a name holding a zero character, which
// the file system would cut short. A folder name keeps its trailing "\".
bool ConfineArchiveName(const std::u16string& storedName, std::u16string& confined);

// A name that holds a ":" or two consecutive backslashes is a complete path: the destination folder is not
// put in front of it (names given by an OnExtractFile handler).
bool IsCompletePath(const std::u16string& name);

// The folder with a trailing separator ("\" appended unless it ends with "\" or "/").
std::u16string WithTrailingSeparator(const std::u16string& folder);

}  // namespace zipengine
