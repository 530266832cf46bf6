#pragma once
// The command line's tokeniser: options ("-x", "--x", "--x=value"), the value that follows an option,
// lone flags and positional arguments. An argument that reads as a number ("-5", "-0.5") is never an
// option, so a negative value can follow an option.
//
// Threads: a value type; built and read by one thread.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ArgParser {
 public:
  // The whole argument vector, the program path (argv[0]) included.
  ArgParser(int argc, const char* const* argv);
  explicit ArgParser(std::vector<std::string> args);

  // The value of the first of `names` (dashes ignored) given with a value; its first value when it was
  // given several times; else `fallback`.
  std::string get(std::initializer_list<std::string_view> names, std::string fallback) const;
  std::string get(std::initializer_list<std::string_view> names, int fallback) const;
  // Whether `name` (dashes ignored) was given without a value.
  bool has_flag(std::string_view name) const;

  const std::vector<std::string>& args() const { return args_; }
  const std::multimap<std::string, std::string>& params() const { return params_; }
  const std::vector<std::string>& positional() const { return positional_; }
  const std::multiset<std::string>& flags() const { return flags_; }

  // An argument that begins with "-" and does not read as a number.
  static bool is_option(const std::string& arg);
  // "--rom" and "-rom" give "rom"; an argument of dashes only is kept as it is.
  static std::string strip_dashes(std::string_view arg);

 private:
  void parse();

  std::vector<std::string> args_;
  std::multimap<std::string, std::string> params_;
  std::vector<std::string> positional_;
  std::multiset<std::string> flags_;
};
