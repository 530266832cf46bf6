#pragma once
// The small INI reader of the legacy config.ini import.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Removes space, tab, line feed, carriage return, form feed and vertical tab from both ends.
std::string_view ini_trim(std::string_view s);

// Keys in the order they first appeared; a repeated key keeps its place and takes the last value.
class IniSection {
 public:
  bool has(std::string_view key) const;
  // A copy of the value, or "" when absent.
  std::string get(std::string_view key) const;
  // The value under `key`, added empty at the end when absent.
  std::string& value(std::string_view key);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Sections in the order their names first appeared; a section seen again continues the earlier one.
class IniStructure {
 public:
  // The section named `name`, added empty at the end when absent.
  IniSection& section(std::string_view name);
  // The section or nullptr.
  const IniSection* find(std::string_view name) const;
  const std::vector<std::pair<std::string, IniSection>>& sections() const { return sections_; }
  void clear();

 private:
  std::vector<std::pair<std::string, IniSection>> sections_;
  std::unordered_map<std::string, std::size_t> index_;
};

enum class IniLineKind { None = 0, Comment = 1, Section = 2, KeyValue = 3, Other = 4 };

struct IniLine {
  IniLineKind kind = IniLineKind::None;
  std::string name;  // Section
  std::string key;   // KeyValue
  std::string value;
};

// The file's lines: a leading UTF-8 byte-order mark skipped, split at line feeds, carriage returns and
// NUL bytes dropped, the text after the last line feed one more line. An empty text gives no lines.
std::vector<std::string> ini_split_lines(std::string_view bytes);
IniLine ini_parse_line(std::string_view line);
// Fills `ini` (emptied first) from the text of a file.
void ini_parse(std::string_view bytes, IniStructure& ini);
