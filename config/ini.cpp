/*
 * Turns INI text into sections of key and value pairs. ini_parse splits the bytes into lines,
 * classifies each with ini_parse_line and files the pairs under the latest section header. Names
 * are trimmed on storing and on lookup alike, so both sides agree. Each container keeps its items
 * in order of first appearance, with index_ mapping a name to its position.
 */
#include "config/ini.h"

#include <optional>

namespace {

constexpr std::string_view trim_chars = " \t\n\r\f\v";

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // Stepping past the inserted text keeps a replacement from being searched again. `from` must not
  // be empty, or the loop would not end.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

}  // namespace

std::string_view ini_trim(std::string_view s) {
  auto b = s.find_first_not_of(trim_chars);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(trim_chars);
  return s.substr(b, e - b + 1);
}

bool IniSection::has(std::string_view key) const { return index_.contains(std::string(ini_trim(key))); }

std::string IniSection::get(std::string_view key) const {
  auto it = index_.find(std::string(ini_trim(key)));
  return it == index_.end() ? std::string() : entries_[it->second].second;
}

std::string& IniSection::value(std::string_view key) {
  std::string k(ini_trim(key));
  // try_emplace copies k into the index, so k can still be moved into the entry below.
  auto [it, added] = index_.try_emplace(k, entries_.size());
  if (added) entries_.emplace_back(std::move(k), std::string());
  return entries_[it->second].second;
}

IniSection& IniStructure::section(std::string_view name) {
  std::string n(ini_trim(name));
  auto [it, added] = index_.try_emplace(n, sections_.size());
  if (added) sections_.emplace_back(std::move(n), IniSection());
  // The reference may dangle once another section is added.
  return sections_[it->second].second;
}

const IniSection* IniStructure::find(std::string_view name) const {
  auto it = index_.find(std::string(ini_trim(name)));
  return it == index_.end() ? nullptr : &sections_[it->second].second;
}

void IniStructure::clear() {
  sections_.clear();
  index_.clear();
}

std::vector<std::string> ini_split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.empty()) return lines;
  std::string cur;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    } else if (c != '\r' && c != '\0') {
      cur += c;
    }
  }
  // The rest after the last line break always counts as a line: "a\n" gives "a" and an empty one.
  lines.push_back(std::move(cur));
  return lines;
}

IniLine ini_parse_line(std::string_view raw) {
  IniLine out;
  std::string_view line = ini_trim(raw);
  if (line.empty()) return out;
  if (line.front() == ';') {
    out.kind = IniLineKind::Comment;
    return out;
  }
  if (line.front() == '[') {
    // A semicolon inside the brackets cuts too: "[a;b]" shrinks to "[a", has no closing bracket
    // and goes on to the key test.
    if (auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
    if (auto close = line.rfind(']'); close != std::string_view::npos) {
      out.kind = IniLineKind::Section;
      out.name = std::string(ini_trim(line.substr(1, close - 1)));
      return out;
    }
  }
  // "\=" in the key part is a literal equals sign, so the first '=' not preceded by a backslash splits.
  std::string masked = replace_all(std::string(line), "\\=", "  ");
  // The mask has the length of what it hides, so eq is valid in line too: in "a\=b=c" it is 4,
  // giving key "a=b" and value "c".
  auto eq = masked.find('=');
  if (eq == std::string::npos) {
    out.kind = IniLineKind::Other;
    return out;
  }
  out.kind = IniLineKind::KeyValue;
  out.key = replace_all(std::string(ini_trim(line.substr(0, eq))), "\\=", "=");
  out.value = std::string(ini_trim(line.substr(eq + 1)));
  return out;
}

void ini_parse(std::string_view bytes, IniStructure& ini) {
  ini.clear();
  // By name, not by pointer: adding a section may move the others.
  std::optional<std::string> current;
  for (const auto& text : ini_split_lines(bytes)) {
    IniLine line = ini_parse_line(text);
    if (line.kind == IniLineKind::Section) {
      ini.section(line.name);
      current = std::move(line.name);
    } else if (line.kind == IniLineKind::KeyValue && current) {
      // A repeated key overwrites the earlier value, and a repeated section header continues the
      // existing section. Pairs before the first header are dropped.
      ini.section(*current).value(line.key) = std::move(line.value);
    }
  }
}
