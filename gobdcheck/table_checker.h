// Checks one table file against its declaration while its bytes stream past: character set, record and column
// structure (delimiters, text encapsulator, record delimiter), Numeric and Date values, fixed record lengths, and
// the number of data records. Memory stays constant whatever the file's size: only a small look-ahead and the
// value of the current field (up to a fixed length) are kept between chunks.
#pragma once

#include <cstddef>
#include <memory>

#include "gobdcheck/check_result.h"
#include "gobdcheck/declaration.h"

namespace gobdcheck {

class TRecordScanner;

class TTableChecker {
public:
    // Problems and the record count go to result (Records, Problems); declaration must outlive the checker.
    TTableChecker(const TTableDeclaration& declaration, TTableResult& result);
    ~TTableChecker();
    TTableChecker(const TTableChecker&) = delete;
    TTableChecker& operator=(const TTableChecker&) = delete;

    // The file's next bytes.
    void Feed(const char* data, size_t size);
    // The end of the file: finishes the last record and reports what is left open.
    void Finish();

private:
    std::unique_ptr<TRecordScanner> FScanner;
};

}  // namespace gobdcheck
