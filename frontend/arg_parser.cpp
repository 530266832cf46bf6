/*
 * Sorts the command line once, at construction, into options with values, lone flags and
 * positional arguments; the lookups then only read the results. Stored and queried names both pass
 * through strip_dashes, so they match whatever dashes either carries.
 */
#include "frontend/arg_parser.h"

#include <sstream>

ArgParser::ArgParser(int argc, const char* const* argv) {
  // A null entry becomes an empty argument, since std::string cannot be built from a null pointer.
  for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
  parse();
}

ArgParser::ArgParser(std::vector<std::string> args) : args_(std::move(args)) {
  parse();
}

bool ArgParser::is_option(const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return false;
  // A number (the stream's own reading, so "-1", "-0.5" and "-5abc" all count) is a value.
  std::istringstream in(arg);
  // The classic locale keeps "." as the decimal point whatever the global locale.
  in.imbue(std::locale::classic());
  double number = 0;
  return !(in >> number);
}

std::string ArgParser::strip_dashes(std::string_view arg) {
  const size_t first = arg.find_first_not_of('-');
  if (first == std::string_view::npos) return std::string(arg);
  return std::string(arg.substr(first));
}

void ArgParser::parse() {
  for (size_t i = 0; i < args_.size(); ++i) {
    const std::string& arg = args_[i];
    if (!is_option(arg)) {
      positional_.push_back(arg);
      continue;
    }
    const std::string name = strip_dashes(arg);
    // Only the first "=" splits: "--a=b=c" stores "b=c" under "a".
    if (const size_t eq = name.find('='); !name.empty() && eq != std::string::npos) {
      params_.emplace(name.substr(0, eq), name.substr(eq + 1));
      continue;
    }
    // "-v game" stores "game" under "v", so "game" is not positional and "v" is no flag.
    if (i + 1 < args_.size() && !is_option(args_[i + 1])) {
      params_.emplace(name, args_[i + 1]);
      ++i;
      continue;
    }
    flags_.insert(name);
  }
}

std::string ArgParser::get(std::initializer_list<std::string_view> names, std::string fallback) const {
  // The order of `names` decides, not the order on the command line.
  for (std::string_view n : names) {
    // Equal keys keep the arguments' order, so the lower bound is the first value given.
    const std::string key = strip_dashes(n);
    if (const auto it = params_.lower_bound(key); it != params_.end() && it->first == key) return it->second;
  }
  return fallback;
}

std::string ArgParser::get(std::initializer_list<std::string_view> names, int fallback) const {
  return get(names, std::to_string(fallback));
}

bool ArgParser::has_flag(std::string_view name) const {
  return flags_.contains(strip_dashes(name));
}
