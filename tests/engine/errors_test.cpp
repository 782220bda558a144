/*
 * Checks EZAException's message text for native error codes. The text is the code table's template
 * with its arguments filled in, then " - Native error: " and the code zero-padded to five
 * characters. Codes outside the table give "Unknown error", and a named component puts its name in
 * front. what() gives the same text as UTF-8, and ErrorCode is checked as the message index.
 */
#include <gtest/gtest.h>

#include "engine/archiver.h"
#include "engine/errors.h"
#include "rtl/strings.h"

using namespace zipengine;

namespace {

struct MessageCase {
    int32_t code;
    std::u16string argument;  // empty: the constructor without arguments
    std::u16string expected;
};

}  // namespace

TEST(EZAException, MessageTextsFollowTheCodeTable) {
    const MessageCase cases[] = {
        {errBlankFileNameWithMode, u"", u"File name is blank. Specify appropriate file name - Native error: 00010"},
        {errArchiveNotFound, u"C:\\a\\b.zip", u"File \"C:\\a\\b.zip\" not found - Native error: 00012"},
        // Code 28 is given the file name although its message has no placeholder.
        {errInMemoryCreateOnly, u"x.zip", u"In-memory archive can be created only - Native error: 00028"},
        {errPathTooLong, u"p", u"File name is too long: \r\n\"p\" - Native error: 00061"},
        {errInvalidArchive, u"", u"Invalid archive file. - Native error: 00035"},
        {errVolumeCancelled, u"", u"Cannot open archive file. Opening aborted or invalid file - Native error: 00045"},
        {errDiskFull, u"", u"Disk is full. There is not enough free space on disk. - Native error: 00065"},
        {0, u"", u"Unknown error - Native error: 00000"},
        {errOverlappingEntry, u"",
         u"Entry overlaps another entry of the archive: its stored data belong to another entry (possible zip bomb)"
         u" - Native error: 00068"},
        {69, u"", u"Unknown error - Native error: 00069"},
        {-1, u"", u"Unknown error - Native error: 000-1"},
        {123456, u"", u"Unknown error - Native error: 123456"},
    };
    for (const auto& c : cases) {
        // An empty argument selects the constructor without arguments, so no case passes an empty
        // string as an argument.
        EZAException e =
            c.argument.empty() ? EZAException(c.code, nullptr) : EZAException(c.code, {c.argument}, nullptr);
        EXPECT_EQ(e.Message(), c.expected) << "code " << c.code;
        EXPECT_EQ(e.NativeError, c.code);
    }
}

TEST(EZAException, ErrorCodeIsTheMessageIndex) {
    EXPECT_EQ(EZAException(errBlankFileNameWithMode, nullptr).ErrorCode, 5);
    EXPECT_EQ(EZAException(errBadData, nullptr).ErrorCode, 4);
    EXPECT_EQ(EZAException(errInvalidPassword, nullptr).ErrorCode, 40);
    // A code outside the table gives ErrorCode 0.
    EXPECT_EQ(EZAException(99, nullptr).ErrorCode, 0);
}

TEST(EZAException, SurplusArgumentsAreIgnoredAndNumbersFormatted) {
    // The numbers fill the two placeholders in order; the third argument has no placeholder and is
    // dropped.
    EZAException e(34, {7, 9, u"surplus"}, nullptr);
    EXPECT_EQ(e.Message(), u"Invalid compressed size, rfs.size = 7, count = 9 - Native error: 00034");
}

TEST(EZAException, NamedComponentPrefixesTheMessage) {
    zipengine::TZipArchiver named;
    named.SetName(u"Zip1");
    EXPECT_EQ(EZAException(errArchiveNotOpen, &named).Message(), u"Zip1: Archive is not open - Native error: 00013");
    zipengine::TZipArchiver unnamed;
    // A component with no name adds no prefix.
    EXPECT_EQ(EZAException(13, &unnamed).Message(), u"Archive is not open - Native error: 00013");
}

TEST(EZAException, WhatIsUtf8) {
    // what() returns UTF-8 bytes, so Ä is matched by its two-byte form in the narrow literal.
    EZAException e(15, {u"Ärger.txt"}, nullptr);
    EXPECT_STREQ(e.what(), "File \"Ärger.txt\" not found - Native error: 00015");
}
