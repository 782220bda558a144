// A stream that swallows everything written to it: testing decodes entries into it and keeps no bytes.
#pragma once

#include <cstdint>

#include "rtl/streams.h"

namespace zipengine {

// Every write succeeds in full; reads report the count asked for and leave the buffer alone; size and position
// are always 0.
class TNullStream : public rtl::TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
};

}  // namespace zipengine
