#pragma once
// UTF-8 <-> wide text. On Windows the wide form is UTF-16 (for the wide Win32 functions); natively it
// is UTF-32. Input that is not valid (bad UTF-8, unpaired surrogates) gives an empty result.
#include <string>
#include <string_view>

std::wstring string_to_wstring(std::string_view utf8);
std::string wstring_to_string(std::wstring_view wide);
