#include "frontend/actions/option_prompt.h"

#include <cstdint>

#include "frontend/fatal_error.h"

OptionValue parse_number_option_value(const std::string& text, const OptionValue& current) {
  if (std::holds_alternative<double>(current)) return OptionValue(std::stod(text));
  if (std::holds_alternative<std::int32_t>(current)) return OptionValue(static_cast<std::int32_t>(std::stoi(text)));
  runtime_assert(false, "Number option does not hold an int32_t or double value");
  return current;
}
