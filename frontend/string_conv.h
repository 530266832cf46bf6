#pragma once
// UTF-8 <-> wide text. On Windows the wide form is UTF-16 (for the wide Win32 functions); natively it
// is UTF-32. Input that is not valid (bad UTF-8, unpaired surrogates) gives an empty result.
#include <string>
#include <string_view>

std::wstring string_to_wstring(std::string_view utf8);
std::string wstring_to_string(std::wstring_view wide);

// `text` with every ill-formed piece (a stray byte, a cut or overlong sequence, a surrogate) replaced
// by U+FFFD, so that text from elsewhere (a script saved in an ANSI code page, game text) can be
// shown instead of vanishing.
std::string utf8_repair(std::string_view text);
// string_to_wstring of the repaired text: never empty for a non-empty input.
std::wstring string_to_wstring_lossy(std::string_view utf8);
// Where the last `max_bytes` bytes of `text` begin, moved forward to the next character boundary
// (0 when the whole text fits).
size_t utf8_tail_start(std::string_view text, size_t max_bytes);
