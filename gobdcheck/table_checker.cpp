#include "gobdcheck/table_checker.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobdcheck/charset.h"
#include "gobdcheck/value_checks.h"

namespace gobdcheck {

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// A Numeric or Date value longer than this is wrong anyway; it is not collected further.
constexpr size_t kTypedValueLimit = 256;
// Fixed-length records are collected whole for their columns up to this size; longer ones are only measured.
constexpr size_t kFixedRecordLimit = 1 << 20;
constexpr size_t kShownValueLength = 60;

// Byte classes: what a byte may start when the scanner meets it.
constexpr uint8_t kColumnStart = 1;
constexpr uint8_t kRecordStart = 2;
constexpr uint8_t kQuoteStart = 4;
constexpr uint8_t kEncodingCheck = 8;

std::string Quoted(std::string_view bytes, TCharset charset) {
    std::string text = ToDisplayText(bytes.substr(0, kShownValueLength * 4), charset);
    // Cut at a character boundary near the shown length.
    size_t chars = 0, cut = 0;
    for (; cut < text.size(); ++cut) {
        if ((static_cast<uint8_t>(text[cut]) & 0xC0) != 0x80 && ++chars > kShownValueLength) break;
    }
    bool shortened = cut < text.size() || bytes.size() > kShownValueLength * 4;
    return "„" + text.substr(0, cut) + (shortened ? "…" : "") + "“";
}

std::string HexBytes(const uint8_t* p, size_t count) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += "0x";
        text += kHex[p[i] >> 4];
        text += kHex[p[i] & 0x0F];
    }
    return text;
}

// Finds the next byte that a class table marks, eight bytes at a time: candidates are the (at most two) marked
// bytes below 0x80 and, when any byte above is marked, every byte above; the table confirms each candidate.
class TByteFinder {
public:
    void Prepare(const uint8_t* classes) {
        FClasses = classes;
        std::vector<uint8_t> low;
        bool high = false;
        for (int byte = 0; byte < 0x100; ++byte) {
            if (!classes[byte]) continue;
            if (byte >= 0x80)
                high = true;
            else
                low.push_back(static_cast<uint8_t>(byte));
        }
        FWordWise = std::endian::native == std::endian::little && !low.empty() && low.size() <= 2;
        if (!FWordWise) return;
        FSplat[0] = kOnes * low.front();
        FSplat[1] = kOnes * low.back();
        FHighMask = high ? kHighs : 0;
    }

    size_t Next(const uint8_t* b, size_t i, size_t n) const {
        if (FWordWise) {
            while (n - i >= 8) {
                uint64_t x;
                std::memcpy(&x, b + i, 8);
                uint64_t v0 = x ^ FSplat[0], v1 = x ^ FSplat[1];
                // A zero byte in v0 or v1 is a candidate; the lowest flagged byte is always a true one.
                uint64_t hits = (x & FHighMask) | ((v0 - kOnes) & ~v0 & kHighs) | ((v1 - kOnes) & ~v1 & kHighs);
                if (hits == 0) {
                    i += 8;
                    continue;
                }
                size_t at = i + (static_cast<size_t>(std::countr_zero(hits)) >> 3);
                if (FClasses[b[at]]) return at;
                i = at + 1;
            }
        }
        while (i < n && !FClasses[b[i]]) ++i;
        return i;
    }

private:
    static constexpr uint64_t kOnes = 0x0101010101010101ull;
    static constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint8_t* FClasses = nullptr;
    bool FWordWise = false;
    uint64_t FSplat[2] = {};
    uint64_t FHighMask = 0;
};

}  // namespace

// The state machine behind TTableChecker. Bytes are collected into a block and scanned; a few bytes at the end of
// a block that could start a delimiter or a multi-byte character wait for the next block.
class TRecordScanner {
public:
    TRecordScanner(const TTableDeclaration& declaration, TTableResult& result);

    void Feed(const char* data, size_t size);
    void Finish();

private:
    enum class TFieldState { Start, Plain, Quoted, AfterQuote };

    bool PrepareSymbols();
    void PrepareClasses();
    void Transcoded(const char* data, size_t size);
    size_t Scan(const uint8_t* b, size_t n, bool final);
    // Whether symbol starts at b[i]. Symbols are a byte or two, so a plain loop beats a call to memcmp.
    static bool Matches(const uint8_t* b, size_t n, size_t i, const std::string& symbol) {
        size_t size = symbol.size();
        if (size == 0 || n - i < size) return false;
        for (size_t k = 0; k < size; ++k)
            if (b[i + k] != static_cast<uint8_t>(symbol[k])) return false;
        return true;
    }
    size_t CheckEncoding(const uint8_t* b, size_t n, size_t i);
    void KeepValuePart(const uint8_t* b, size_t end);
    void EndField(const uint8_t* b, size_t end);
    void EndRecord();
    void CheckValue(std::string_view value, int column);
    void CheckFixedRecord(std::string_view record, size_t chars);
    bool IsDataRecord() const { return FRecord >= FDecl.FirstRecord; }
    TProblem MakeProblem(const char* kind, int column, std::string message) const;
    void AddProblem(const char* kind, int column, std::string message);
    // Problems of single values: dropped when the record turns out to have the wrong number of columns, where
    // they would only repeat that fault column by column.
    void AddValueProblem(const char* kind, int column, std::string message);
    void SettleValueProblems(bool columnsFit);

    const TTableDeclaration& FDecl;
    TTableResult& FResult;
    bool FUsable = true;

    // Symbols as bytes of the scanned text.
    std::string FColumnDelimiter, FRecordDelimiter, FEncapsulator;
    std::vector<TNumberFormat> FNumberFormats;  // per column
    std::vector<std::optional<TDateFormat>> FDateFormats;
    std::vector<uint8_t> FCaptured;  // per column: whether its values are collected for a check
    size_t FExpectedRecordLength = 0;
    uint8_t FPlainClass[256] = {};
    uint8_t FQuotedClass[256] = {};
    TByteFinder FPlainFinder, FQuotedFinder;

    // Input staging.
    std::string FBlock;
    std::optional<TUtf16ToUtf8> FTranscoder;
    std::string FTranscoded;
    bool FBomChecked = false;

    // Position in the file.
    int64_t FRecord = 1;
    int FColumn = 1;
    bool FRecordOpen = false;
    TFieldState FState = TFieldState::Start;
    size_t FBegin = 0;     // where the current field's value begins in the block
    size_t FValueEnd = 0;  // AfterQuote: where the value ended (before the closing encapsulator)
    bool FCapture = false;
    std::string FValue;  // the part of the current value from earlier blocks
    bool FValueTooLong = false;
    size_t FValueLength = 0;        // bytes of the current value across blocks
    size_t FContinuationBytes = 0;  // UTF-8 continuation bytes in the current value (fixed length counts characters)
    bool FEncodingReported = false;
    bool FOpenQuoteAtEnd = false;
    std::vector<TProblem> FPending;  // at most one per declared column
};

TRecordScanner::TRecordScanner(const TTableDeclaration& declaration, TTableResult& result)
    : FDecl(declaration), FResult(result) {
    if (declaration.Charset == TCharset::Utf16) FTranscoder.emplace();
    FUsable = PrepareSymbols();
    PrepareClasses();
    FBlock.reserve(kBlockSize + 8);
}

bool TRecordScanner::PrepareSymbols() {
    auto encode = [&](const std::string& symbol, const char* what, std::string& out) {
        auto encoded = EncodeSymbol(symbol, FDecl.Charset);
        if (!encoded) {
            AddProblem(
                kind::kDeclaration, 0,
                std::string(what) + " „" + symbol + "“ ist in " + CharsetName(FDecl.Charset) + " nicht darstellbar");
            return false;
        }
        out = *encoded;
        return true;
    };
    bool ok = true;
    if (FDecl.FixedLength) {
        FRecordDelimiter = "\r\n";
    } else {
        ok &= encode(FDecl.ColumnDelimiter, "Spaltentrennzeichen", FColumnDelimiter);
        ok &= encode(FDecl.RecordDelimiter, "Satztrennzeichen", FRecordDelimiter);
        ok &= encode(FDecl.TextEncapsulator, "Textbegrenzer", FEncapsulator);
        if (ok && (FColumnDelimiter.empty() || FRecordDelimiter.empty())) {
            AddProblem(kind::kDeclaration, 0, "leeres Spalten- oder Satztrennzeichen");
            ok = false;
        }
    }
    TNumberFormat number;
    ok &= encode(FDecl.DecimalSymbol, "Dezimalzeichen", number.DecimalSymbol);
    ok &= encode(FDecl.DigitGroupingSymbol, "Tausendertrennzeichen", number.DigitGroupingSymbol);

    size_t fixedEnd = 0;
    for (const TColumnDeclaration& column : FDecl.Columns) {
        number.Accuracy = column.Accuracy;
        FNumberFormats.push_back(number);
        FDateFormats.emplace_back();
        if (column.Type == TColumnType::Date) FDateFormats.back().emplace(column.DateFormat);
        FCaptured.push_back(column.Type != TColumnType::AlphaNumeric);
        if (FDecl.FixedLength) {
            if (column.From < 1 || column.Length < 1) {
                AddProblem(kind::kDeclaration, 0, "Spalte „" + column.Name + "“ hat keinen gültigen Bereich");
                ok = false;
            }
            fixedEnd = std::max(fixedEnd, static_cast<size_t>(column.From + column.Length - 1));
        }
    }
    if (FDecl.FixedLength) {
        FExpectedRecordLength = FDecl.RecordLength > 0 ? static_cast<size_t>(FDecl.RecordLength) : fixedEnd;
        if (FExpectedRecordLength < fixedEnd) {
            AddProblem(kind::kDeclaration, 0, "Spalten reichen über die Satzlänge hinaus");
            ok = false;
        }
    }
    return ok;
}

void TRecordScanner::PrepareClasses() {
    auto mark = [](uint8_t* table, const std::string& symbol, uint8_t flag) {
        if (!symbol.empty()) table[static_cast<uint8_t>(symbol[0])] |= flag;
    };
    mark(FPlainClass, FColumnDelimiter, kColumnStart);
    mark(FPlainClass, FRecordDelimiter, kRecordStart);
    mark(FQuotedClass, FEncapsulator, kQuoteStart);
    for (int byte = 0x80; byte < 0x100; ++byte) {
        bool check = ScansAsUtf8(FDecl.Charset) || IsUnassignedByte(FDecl.Charset, static_cast<uint8_t>(byte));
        if (check) {
            FPlainClass[byte] |= kEncodingCheck;
            FQuotedClass[byte] |= kEncodingCheck;
        }
    }
    FPlainFinder.Prepare(FPlainClass);
    FQuotedFinder.Prepare(FQuotedClass);
}

TProblem TRecordScanner::MakeProblem(const char* kindWord, int column, std::string message) const {
    TProblem problem;
    problem.Kind = kindWord;
    problem.Message = std::move(message);
    if (column > 0) {
        problem.Record = FRecord;
        problem.Column = column;
        if (column <= static_cast<int>(FDecl.Columns.size())) problem.ColumnName = FDecl.Columns[column - 1].Name;
    } else if (std::string_view(kindWord) != kind::kDeclaration) {
        problem.Record = FRecord;
    }
    return problem;
}

void TRecordScanner::AddProblem(const char* kindWord, int column, std::string message) {
    FResult.Problems.Add(MakeProblem(kindWord, column, std::move(message)));
}

void TRecordScanner::AddValueProblem(const char* kindWord, int column, std::string message) {
    FPending.push_back(MakeProblem(kindWord, column, std::move(message)));
}

void TRecordScanner::SettleValueProblems(bool columnsFit) {
    if (columnsFit)
        for (auto& problem : FPending) FResult.Problems.Add(std::move(problem));
    FPending.clear();
}

void TRecordScanner::Feed(const char* data, size_t size) {
    if (!FUsable) return;
    if (FTranscoder) {
        FTranscoded.clear();
        FTranscoder->Convert(data, size, FTranscoded);
        Transcoded(FTranscoded.data(), FTranscoded.size());
    } else {
        Transcoded(data, size);
    }
}

void TRecordScanner::Transcoded(const char* data, size_t size) {
    while (size > 0) {
        size_t take = std::min(size, kBlockSize - std::min(FBlock.size(), kBlockSize));
        if (take == 0) take = size;  // the block holds only a look-ahead tail: grow it a little
        FBlock.append(data, take);
        data += take;
        size -= take;
        if (FBlock.size() >= kBlockSize) {
            size_t stop = Scan(reinterpret_cast<const uint8_t*>(FBlock.data()), FBlock.size(), false);
            FBlock.erase(0, stop);
        }
    }
}

void TRecordScanner::Finish() {
    if (!FUsable) return;
    if (FTranscoder) {
        FTranscoded.clear();
        FTranscoder->Finish(FTranscoded);
        FBlock += FTranscoded;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(FBlock.data());
    size_t n = Scan(b, FBlock.size(), true);
    if (FState == TFieldState::Quoted) {
        AddProblem(kind::kQuoting, FColumn, "Textbegrenzer wird bis zum Dateiende nicht geschlossen");
        FOpenQuoteAtEnd = true;
    }
    if (FRecordOpen) {
        EndField(b, n);
        EndRecord();
    }
    FBlock.clear();
}

// Checks the character at i, which may not decode; returns how many bytes it takes.
size_t TRecordScanner::CheckEncoding(const uint8_t* b, size_t n, size_t i) {
    if (!ScansAsUtf8(FDecl.Charset)) {
        if (IsUnassignedByte(FDecl.Charset, b[i]) && !FEncodingReported) {
            FEncodingReported = true;
            AddProblem(kind::kEncoding, FColumn,
                       "Byte " + HexBytes(b + i, 1) + " ist in " + CharsetName(FDecl.Charset) + " nicht belegt");
        }
        return 1;
    }
    int length = Utf8SequenceAt(b + i, n - i);
    if (length > 0) {
        FContinuationBytes += length - 1;
        return length;
    }
    if (!FEncodingReported) {
        FEncodingReported = true;
        size_t shown = std::min<size_t>(Utf8AnnouncedLength(b[i]), n - i);
        AddProblem(kind::kEncoding, FColumn,
                   FDecl.Charset == TCharset::Utf16
                       ? std::string("Zeichen ist kein gültiges UTF-16")
                       : "Bytefolge " + HexBytes(b + i, shown) + " ist kein gültiges UTF-8");
    }
    return 1;
}

// Saves the part of the current value that lies in this block, before the block moves on.
void TRecordScanner::KeepValuePart(const uint8_t* b, size_t end) {
    if (!FCapture || end <= FBegin) return;
    size_t limit = FDecl.FixedLength ? kFixedRecordLimit : kTypedValueLimit;
    size_t length = end - FBegin;
    FValueLength += length;
    if (FValueTooLong) return;
    if (FValue.size() + length > limit) {
        FValueTooLong = true;
        FValue.clear();
        return;
    }
    FValue.append(reinterpret_cast<const char*>(b + FBegin), length);
}

void TRecordScanner::EndField(const uint8_t* b, size_t end) {
    if (!FCapture) {
        // Most fields: nothing was collected.
        FContinuationBytes = 0;
        FEncodingReported = false;
        FState = TFieldState::Start;
        return;
    }
    if (FState == TFieldState::AfterQuote) end = FValueEnd;
    if (FCapture) {
        std::string_view value;
        if (FValue.empty() && !FValueTooLong) {
            value = std::string_view(reinterpret_cast<const char*>(b + FBegin), end > FBegin ? end - FBegin : 0);
            FValueLength = value.size();
        } else {
            KeepValuePart(b, end);
            value = FValue;
        }
        if (FDecl.FixedLength) {
            CheckFixedRecord(FValueTooLong ? std::string_view() : value, FValueLength - FContinuationBytes);
        } else if (FValueTooLong || value.size() > kTypedValueLimit) {
            bool date = FDecl.Columns[FColumn - 1].Type == TColumnType::Date;
            AddValueProblem(date ? kind::kDate : kind::kNumeric, FColumn,
                            "Wert ist zu lang (" + std::to_string(FValueLength) + " Bytes)");
        } else {
            CheckValue(value, FColumn);
        }
    }
    FValue.clear();
    FValueTooLong = false;
    FValueLength = 0;
    FContinuationBytes = 0;
    FEncodingReported = false;
    FState = TFieldState::Start;
}

void TRecordScanner::CheckValue(std::string_view value, int column) {
    if (value.empty()) return;  // a missing value
    const TColumnDeclaration& declared = FDecl.Columns[column - 1];
    if (declared.Type == TColumnType::Numeric) {
        int decimals = 0;
        switch (CheckNumber(value, FNumberFormats[column - 1], decimals)) {
            case TNumberVerdict::Ok: break;
            case TNumberVerdict::Malformed:
                AddValueProblem(kind::kNumeric, column,
                                Quoted(value, FDecl.Charset) + " ist keine Zahl mit Dezimalzeichen „" +
                                    FDecl.DecimalSymbol + "“ und Tausendertrennzeichen „" + FDecl.DigitGroupingSymbol +
                                    "“");
                break;
            case TNumberVerdict::TooManyDecimals:
                AddValueProblem(kind::kNumeric, column,
                                Quoted(value, FDecl.Charset) + " hat " + std::to_string(decimals) +
                                    " Nachkommastellen, erlaubt sind " + std::to_string(declared.Accuracy));
                break;
        }
    } else if (declared.Type == TColumnType::Date) {
        if (!FDateFormats[column - 1]->Matches(value)) {
            AddValueProblem(kind::kDate, column,
                            Quoted(value, FDecl.Charset) + " ist kein Datum im Format " + declared.DateFormat);
        }
    }
}

void TRecordScanner::CheckFixedRecord(std::string_view record, size_t chars) {
    if (!IsDataRecord()) return;
    if (chars != FExpectedRecordLength) {
        AddProblem(
            kind::kRecordLength, 0,
            "Satzlänge " + std::to_string(chars) + " statt " + std::to_string(FExpectedRecordLength) + " Zeichen");
        return;
    }
    // Byte offsets of the characters, so that columns are cut at character positions.
    std::vector<size_t> offsets;
    offsets.reserve(chars + 1);
    for (size_t i = 0; i < record.size(); ++i)
        if (!ScansAsUtf8(FDecl.Charset) || (static_cast<uint8_t>(record[i]) & 0xC0) != 0x80) offsets.push_back(i);
    offsets.push_back(record.size());
    if (offsets.size() != chars + 1) return;  // the record was too long to collect
    for (size_t c = 0; c < FDecl.Columns.size(); ++c) {
        if (!FCaptured[c]) continue;
        const TColumnDeclaration& column = FDecl.Columns[c];
        size_t from = offsets[column.From - 1], to = offsets[column.From - 1 + column.Length];
        std::string_view value = record.substr(from, to - from);
        // Fixed-width values are padded with spaces.
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        CheckValue(value, static_cast<int>(c + 1));
    }
}

void TRecordScanner::EndRecord() {
    if (IsDataRecord()) {
        ++FResult.Records;
        size_t declared = FDecl.Columns.size();
        // A quote left open swallowed the rest of the file; its column count says nothing more.
        bool columnsFit = FDecl.FixedLength || FOpenQuoteAtEnd || static_cast<size_t>(FColumn) == declared;
        SettleValueProblems(columnsFit);
        if (!columnsFit) {
            AddProblem(kind::kColumnCount, 0,
                       std::to_string(FColumn) + (FColumn == 1 ? " Spalte" : " Spalten") + " statt " +
                           std::to_string(declared));
        }
    }
    ++FRecord;
    FColumn = 1;
    FRecordOpen = false;
    FState = TFieldState::Start;
}

size_t TRecordScanner::Scan(const uint8_t* b, size_t n, bool final) {
    size_t i = 0;
    if (!FBomChecked) {
        if (n < 3 && !final) return 0;
        FBomChecked = true;
        if (ScansAsUtf8(FDecl.Charset) && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
    }
    // Look-ahead that a byte at i needs before it can be decided; false: wait for the next block.
    auto available = [&](size_t needed) { return final || n - i >= needed; };
    const size_t delimiterLookAhead = std::max(FColumnDelimiter.size(), FRecordDelimiter.size());

    while (i < n) {
        if (FState == TFieldState::Start) {
            FRecordOpen = true;
            FCapture = IsDataRecord() && (FDecl.FixedLength ||
                                          (FColumn <= static_cast<int>(FCaptured.size()) && FCaptured[FColumn - 1]));
            if (!FEncapsulator.empty() && b[i] == static_cast<uint8_t>(FEncapsulator[0])) {
                if (!available(FEncapsulator.size())) break;
                if (Matches(b, n, i, FEncapsulator)) {
                    FState = TFieldState::Quoted;
                    i += FEncapsulator.size();
                    FBegin = i;
                    continue;
                }
            }
            FState = TFieldState::Plain;
            FBegin = i;
        }

        if (FState == TFieldState::Quoted) {
            i = FQuotedFinder.Next(b, i, n);
            if (i == n) break;
            if (FQuotedClass[b[i]] & kQuoteStart) {
                size_t size = FEncapsulator.size();
                if (!available(2 * size)) break;
                if (Matches(b, n, i, FEncapsulator)) {
                    if (Matches(b, n, i + size, FEncapsulator)) {
                        i += 2 * size;  // a doubled encapsulator is one in the text
                    } else {
                        FValueEnd = i;
                        FState = TFieldState::AfterQuote;
                        i += size;
                    }
                    continue;
                }
            }
            if (FQuotedClass[b[i]] & kEncodingCheck) {
                if (!available(4)) break;
                i += CheckEncoding(b, n, i);
            } else {
                ++i;
            }
            continue;
        }

        // Plain and AfterQuote: delimiters end the field; after a closing encapsulator one must follow at once.
        if (FState == TFieldState::Plain) {
            i = FPlainFinder.Next(b, i, n);
        }
        if (i == n) break;
        uint8_t cls = FPlainClass[b[i]];
        if (cls & (kColumnStart | kRecordStart)) {
            if (!available(delimiterLookAhead)) break;
            if ((cls & kRecordStart) && Matches(b, n, i, FRecordDelimiter)) {
                EndField(b, i);
                i += FRecordDelimiter.size();
                EndRecord();
                continue;
            }
            if ((cls & kColumnStart) && Matches(b, n, i, FColumnDelimiter)) {
                EndField(b, i);
                i += FColumnDelimiter.size();
                ++FColumn;
                continue;
            }
        }
        if (FState == TFieldState::AfterQuote) {
            AddProblem(kind::kQuoting, FColumn, "Zeichen nach dem schließenden Textbegrenzer");
            FState = TFieldState::Plain;  // the rest up to the delimiter belongs to the field
            continue;
        }
        if (cls & kEncodingCheck) {
            if (!available(4)) break;
            i += CheckEncoding(b, n, i);
        } else {
            ++i;
        }
    }

    if (!final) {
        // The block moves on: keep what the current value has in it, then count positions from the tail.
        if (FState == TFieldState::AfterQuote) {
            KeepValuePart(b, FValueEnd);
            FBegin = FValueEnd = 0;
        } else if (FState != TFieldState::Start) {
            KeepValuePart(b, i);
            FBegin = 0;
        }
    }
    return i;
}

TTableChecker::TTableChecker(const TTableDeclaration& declaration, TTableResult& result)
    : FScanner(std::make_unique<TRecordScanner>(declaration, result)) {}

TTableChecker::~TTableChecker() = default;

void TTableChecker::Feed(const char* data, size_t size) { FScanner->Feed(data, size); }

void TTableChecker::Finish() { FScanner->Finish(); }

}  // namespace gobdcheck
