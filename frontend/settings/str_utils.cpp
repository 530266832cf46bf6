/*
 * Builds the joined text in one pass, putting the separator before every element except the first.
 */
#include "frontend/settings/str_utils.h"

namespace StrUtils {

std::string join(const std::vector<std::string>& elements, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i != 0) text += separator;
    text += elements[i];
  }
  return text;
}

}  // namespace StrUtils
