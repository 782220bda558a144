/*
 * Wraps libxml2 for index.xml. Parse reads the bytes into a document owned by TImpl. DtdReference
 * gives the doctype's system identifier. Validate parses a DTD from bytes and checks the stored
 * document against it. Tables walks Media and Table elements into TTableDeclaration values. Parse
 * and Validate each run inside a TLibxmlScope, so external loads are refused and messages go into
 * a caller's vector. The read helpers record malformed numbers as faults on the declaration
 * instead of failing, and the private constructor means a document exists only through Parse.
 */
#include "gobdcheck/index_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace gobdcheck {

namespace {

// Refuses every external resource: the export is read only through its source, never by the parser.
xmlParserInputPtr RefuseExternalEntity(const char* url, const char* id, xmlParserCtxtPtr context) { return nullptr; }

// For the duration of one libxml2 call: nothing is loaded from outside, and messages are collected instead of
// being printed. libxml2 keeps both settings per thread, so the previous ones are put back afterwards.
class TLibxmlScope {
public:
    // The previous loader and handler are saved before the new ones are installed, and the
    // destructor restores them. Copying is deleted so the restore happens exactly once.
    explicit TLibxmlScope(std::vector<std::string>& messages) : FMessages(messages) {
        FPreviousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        FPreviousHandler = xmlStructuredError;
        FPreviousContext = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(this, &TLibxmlScope::Collect);
    }
    ~TLibxmlScope() {
        xmlSetStructuredErrorFunc(FPreviousContext, FPreviousHandler);
        xmlSetExternalEntityLoader(FPreviousLoader);
    }
    TLibxmlScope(const TLibxmlScope&) = delete;
    TLibxmlScope& operator=(const TLibxmlScope&) = delete;

private:
    static void Collect(void* scope, xmlErrorPtr error) {
        // Warnings are dropped; only errors and fatal errors are collected.
        if (!error || error->level == XML_ERR_WARNING) return;
        std::string text = error->message ? error->message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (error->line > 0) text = "Zeile " + std::to_string(error->line) + ": " + text;
        // The parser repeats some messages for every level of nesting; once is enough.
        auto& messages = static_cast<TLibxmlScope*>(scope)->FMessages;
        // Only a repeat of the previous message is dropped; the same text separated by another
        // message appears twice.
        if (messages.empty() || messages.back() != text) messages.push_back(text);
    }

    std::vector<std::string>& FMessages;
    xmlExternalEntityLoader FPreviousLoader;
    xmlStructuredErrorFunc FPreviousHandler;
    void* FPreviousContext;
};

bool IsElement(const xmlNode* node, const char* name) {
    // Names are compared byte for byte with their case and without namespace prefixes.
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Only the first matching child counts; later ones with the same name are ignored.
const xmlNode* Child(const xmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    for (const xmlNode* node = parent->children; node; node = node->next)
        if (IsElement(node, name)) return node;
    return nullptr;
}

// The element's text with entity and character references replaced (by the document's own definitions only).
std::string RawText(const xmlNode* node) {
    if (!node) return "";
    // The content joins the text of all descendants, not just the element's own text.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string Trimmed(std::string text) {
    // Text made only of whitespace becomes "".
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string Text(const xmlNode* node) { return Trimmed(RawText(node)); }

// A whole number from an element; a fault is recorded when it is not one.
std::optional<int64_t> Number(const xmlNode* node, const char* what, std::vector<std::string>& faults) {
    if (!node) return std::nullopt;
    std::string text = Text(node);
    int64_t value = 0;
    // After trimming, the whole text must be digits. Examples: "12a" stops before "a", an empty
    // element does not parse, and an overflowing value is out of range; each records a fault such
    // as "Range/From „12a“ ist keine ganze Zahl". A missing element gives nullopt without a fault.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        faults.push_back(std::string(what) + " „" + text + "“ ist keine ganze Zahl");
        return std::nullopt;
    }
    return value;
}

void ReadCharset(const xmlNode* table, TTableDeclaration& declared) {
    // The checks run in a fixed order, so when several charset elements are present the last one
    // checked wins, UTF16 ahead of UTF8 and so on, whatever their order in the document. With
    // none, the declaration's default stays.
    if (Child(table, "ANSI")) declared.Charset = TCharset::Ansi;
    if (Child(table, "Macintosh")) declared.Charset = TCharset::Macintosh;
    if (Child(table, "OEM")) declared.Charset = TCharset::Oem;
    if (Child(table, "UTF8")) declared.Charset = TCharset::Utf8;
    if (Child(table, "UTF16")) declared.Charset = TCharset::Utf16;
}

void ReadRecordRange(const xmlNode* table, TTableDeclaration& declared) {
    const xmlNode* range = Child(table, "Range");
    if (!range) return;
    if (auto from = Number(Child(range, "From"), "Range/From", declared.Faults)) declared.FirstRecord = *from;
    // A missing or zero From counts as record 1.
    if (declared.FirstRecord < 1) declared.FirstRecord = 1;
    if (auto to = Number(Child(range, "To"), "Range/To", declared.Faults)) {
        // Example: From 3 To 10 gives 8 records, and To 2 with From 3 gives 0. A Length, when
        // present, overrides this.
        declared.ExpectedRecords = *to >= declared.FirstRecord ? *to - declared.FirstRecord + 1 : 0;
    }
    if (auto length = Number(Child(range, "Length"), "Range/Length", declared.Faults))
        declared.ExpectedRecords = *length;
}

void ReadColumnType(const xmlNode* node, TColumnDeclaration& column, std::vector<std::string>& faults) {
    if (const xmlNode* numeric = Child(node, "Numeric")) {
        column.Type = TColumnType::Numeric;
        // Accuracy is capped at 1000.
        if (auto accuracy = Number(Child(numeric, "Accuracy"), "Accuracy", faults))
            column.Accuracy = static_cast<int>(std::min<int64_t>(*accuracy, 1000));
    } else if (const xmlNode* date = Child(node, "Date")) {
        column.Type = TColumnType::Date;
        column.DateFormat = Text(Child(date, "Format"));
    }
}

void ReadVariableLength(const xmlNode* layout, TTableDeclaration& declared) {
    // A symbol element that is present counts as written, even empty; an absent one keeps the default.
    if (const xmlNode* node = Child(layout, "ColumnDelimiter")) declared.ColumnDelimiter = RawText(node);
    if (const xmlNode* node = Child(layout, "RecordDelimiter")) declared.RecordDelimiter = RawText(node);
    if (const xmlNode* node = Child(layout, "TextEncapsulator")) declared.TextEncapsulator = RawText(node);
    // Primary keys and columns are appended in document order, interleaved as written.
    for (const xmlNode* node = layout->children; node; node = node->next) {
        if (!IsElement(node, "VariablePrimaryKey") && !IsElement(node, "VariableColumn")) continue;
        TColumnDeclaration column;
        column.Name = Text(Child(node, "Name"));
        ReadColumnType(node, column, declared.Faults);
        declared.Columns.push_back(column);
    }
}

void ReadFixedLength(const xmlNode* layout, TTableDeclaration& declared) {
    // The table counts as fixed-length even when its Length is missing or faulty.
    declared.FixedLength = true;
    if (auto length = Number(Child(layout, "Length"), "FixedLength/Length", declared.Faults))
        declared.RecordLength = *length;
    for (const xmlNode* node = layout->children; node; node = node->next) {
        if (!IsElement(node, "FixedPrimaryKey") && !IsElement(node, "FixedColumn")) continue;
        TColumnDeclaration column;
        column.Name = Text(Child(node, "Name"));
        ReadColumnType(node, column, declared.Faults);
        // Without FixedRange, range is null, Child returns null and Number returns nullopt, so the
        // column keeps its defaults and gets no fault.
        const xmlNode* range = Child(node, "FixedRange");
        if (auto from = Number(Child(range, "From"), "FixedRange/From", declared.Faults)) column.From = *from;
        // Length is derived from the From just read, or from the default From when From is absent.
        // Example: From 5 To 14 gives 10; a Length element overrides it.
        if (auto to = Number(Child(range, "To"), "FixedRange/To", declared.Faults))
            column.Length = *to >= column.From ? *to - column.From + 1 : 0;
        if (auto length = Number(Child(range, "Length"), "FixedRange/Length", declared.Faults)) column.Length = *length;
        declared.Columns.push_back(column);
    }
}

TTableDeclaration ReadTable(const xmlNode* table) {
    TTableDeclaration declared;
    declared.Url = Text(Child(table, "URL"));
    declared.Name = Text(Child(table, "Name"));
    declared.Description = Text(Child(table, "Description"));
    ReadCharset(table, declared);
    if (const xmlNode* node = Child(table, "DecimalSymbol")) declared.DecimalSymbol = RawText(node);
    if (const xmlNode* node = Child(table, "DigitGroupingSymbol")) declared.DigitGroupingSymbol = RawText(node);
    ReadRecordRange(table, declared);
    if (const xmlNode* layout = Child(table, "VariableLength")) ReadVariableLength(layout, declared);
    // When both layouts are present, columns from both are appended and the table is marked
    // fixed-length.
    if (const xmlNode* layout = Child(table, "FixedLength")) ReadFixedLength(layout, declared);
    return declared;
}

}  // namespace

struct TIndexDocument::TImpl {
    xmlDocPtr Document = nullptr;
    // TImpl owns the parsed document and frees it with itself.
    ~TImpl() {
        if (Document) xmlFreeDoc(Document);
    }
};

TIndexDocument::TIndexDocument(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}

TIndexDocument::~TIndexDocument() = default;

std::unique_ptr<TIndexDocument> TIndexDocument::Parse(std::string_view bytes, std::vector<std::string>& errors) {
    TLibxmlScope scope(errors);
    // The scope is active before parsing, so the parser's messages land in errors.
    auto impl = std::make_unique<TImpl>();
    // No XML_PARSE_DTDLOAD and no XML_PARSE_NOENT: the parser neither fetches the DTD nor expands external
    // entities; the DTD is read from the export and handed to Validate.
    impl->Document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "index.xml", nullptr, XML_PARSE_NONET);
    if (!impl->Document) {
        // Should the parser fail without reporting anything, a general message still explains the
        // nullptr.
        if (errors.empty()) errors.push_back("kein wohlgeformtes XML");
        return nullptr;
    }
    // The constructor is private, so the object is created with new here.
    return std::unique_ptr<TIndexDocument>(new TIndexDocument(std::move(impl)));
}

std::optional<std::string> TIndexDocument::DtdReference() const {
    xmlDtdPtr subset = FImpl->Document->intSubset;
    // Without a DOCTYPE, or with one that has no SYSTEM identifier, there is no reference.
    if (!subset || !subset->SystemID) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(subset->SystemID));
}

std::vector<std::string> TIndexDocument::Validate(std::string_view dtdBytes) const {
    std::vector<std::string> messages;
    TLibxmlScope scope(messages);
    // The buffer is owned and freed by the DTD parser.
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateMem(dtdBytes.data(), static_cast<int>(dtdBytes.size()), XML_CHAR_ENCODING_NONE);
    xmlDtdPtr dtd = input ? xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!dtd) {
        // The statement that the DTD cannot be read comes first, followed by any parser messages.
        messages.insert(messages.begin(), "die DTD ist nicht lesbar");
        return messages;
    }
    xmlValidCtxtPtr context = xmlNewValidCtxt();
    // If the validation context cannot be created, valid stays 0 and the document counts as
    // invalid.
    int valid = context ? xmlValidateDtd(context, FImpl->Document, dtd) : 0;
    if (context) xmlFreeValidCtxt(context);
    xmlFreeDtd(dtd);
    // A valid result discards anything collected. An invalid one with no message gets a general
    // one.
    if (valid == 1)
        messages.clear();
    else if (messages.empty())
        messages.push_back("nicht gültig nach der DTD");
    return messages;
}

std::vector<TTableDeclaration> TIndexDocument::Tables() const {
    std::vector<TTableDeclaration> tables;
    const xmlNode* root = xmlDocGetRootElement(FImpl->Document);
    if (!root) return tables;
    // Only Media elements directly under the root, and Table elements directly under a Media, are
    // read.
    for (const xmlNode* media = root->children; media; media = media->next) {
        if (!IsElement(media, "Media")) continue;
        for (const xmlNode* table = media->children; table; table = table->next)
            if (IsElement(table, "Table")) tables.push_back(ReadTable(table));
    }
    return tables;
}

}  // namespace gobdcheck
