// The table that `gobd-unzip list` prints: one line per entry in directory order, totals and the archive comment.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/archiver.h"

namespace cli {

// "Stored", "Deflate", "Deflate64", ... or the method number for others.
std::string MethodName(uint16_t method);
// "-" for plain entries, "traditional" or "AES-128/192/256" for encrypted ones.
std::string EncryptionKind(bool encrypted, zipengine::TZACryptoAlgorithm algorithm);
// "YYYY-MM-DD HH:MM:SS" of a DOS date and time.
std::string DosDateTimeText(uint16_t dosDate, uint16_t dosTime);
// 8-bit text from the archive (a comment) for the terminal: UTF-8 as it is, other bytes from the ANSI code page.
std::string ArchiveTextToUtf8(const std::string& bytes);

// Lists every entry of the open archive; returns the number of entries.
int ListArchive(zipengine::TZABaseArchiver& archiver, const std::string& archiveName, std::ostream& out);

}  // namespace cli
