// The password with which the point-of-sale system encrypts the entries of its export archives. Both front ends
// use it unless they are given another.
#pragma once

namespace zipengine {

inline constexpr const char* kExportPassword = "KrwDnv738405618270?";

}  // namespace zipengine
