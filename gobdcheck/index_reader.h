// index.xml read with libxml2: parsed without network access and without loading anything from outside (no
// external entities, no external DTD from the parser itself), validated against the DTD that the caller reads from
// the export, and turned into table declarations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobdcheck/declaration.h"

namespace gobdcheck {

class TIndexDocument {
public:
    // Parses index.xml; nullptr when it is not well-formed XML, with the parser's messages in errors.
    static std::unique_ptr<TIndexDocument> Parse(std::string_view bytes, std::vector<std::string>& errors);
    ~TIndexDocument();
    TIndexDocument(const TIndexDocument&) = delete;
    TIndexDocument& operator=(const TIndexDocument&) = delete;

    // The system identifier of the document type declaration (the DTD's file name), when there is one.
    std::optional<std::string> DtdReference() const;
    // Validates the document against the DTD given as text. Returns the messages; empty when valid. A DTD that
    // cannot be read gives one message saying so.
    std::vector<std::string> Validate(std::string_view dtdBytes) const;
    // Every Table of every Media, in document order.
    std::vector<TTableDeclaration> Tables() const;

private:
    struct TImpl;
    explicit TIndexDocument(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace gobdcheck
