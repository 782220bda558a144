/*
 * Discards every write and answers reads with the full count, leaving the buffer untouched.
 */
#include "engine/extract/null_stream.h"

namespace zipengine {

int64_t TNullStream::Read(void*, int64_t count) { return count; }

int64_t TNullStream::Write(const void*, int64_t count) { return count; }

int64_t TNullStream::Seek(int64_t, rtl::TSeekOrigin) { return 0; }

void TNullStream::SetSize(int64_t) {}

}  // namespace zipengine
