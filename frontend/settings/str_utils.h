#pragma once
// Small text helpers shared by the settings and the palettes.
#include <string>
#include <string_view>
#include <vector>

namespace StrUtils {

// The elements in order with `separator` between each two neighbours; "" for none, the element for one.
std::string join(const std::vector<std::string>& elements, std::string_view separator);

}  // namespace StrUtils
