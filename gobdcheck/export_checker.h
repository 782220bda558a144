// Checks a whole export: finds index.xml (at the top or in the single top folder), validates it against the DTD
// it names, checks every table it declares and lists the files that no table names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gobdcheck/check_result.h"
#include "gobdcheck/export_source.h"

namespace gobdcheck {

struct TCheckProgress {
    std::string Table;    // name of the table being checked
    int TableNumber = 0;  // its position, 1-based
    int TableCount = 0;   // tables declared
    int64_t Done = 0;   // bytes of table files checked so far
    int64_t Total = 0;  // bytes of all table files (0 when not known)
};

using TProgressHandler = std::function<void(const TCheckProgress&)>;

// Reads the export only through source. progress, when given, is called as table bytes are checked.
TCheckResult CheckExport(TExportSource& source, const TProgressHandler& progress = {});

}  // namespace gobdcheck
