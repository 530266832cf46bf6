/*
 * Turns a parsed config.ini into a Config. read_ini_file fills the section structure, then
 * from_ini copies the defaults, visits the members and lets overload resolution on the member's
 * type choose the reader. Scalars and strings come from the one "config" section, lists and maps
 * from a section named after the member, and hotkeys from one section per action. Conversion
 * errors travel as exceptions up to from_ini, which handles them member by member, so the readers
 * must not leave a half-written value behind.
 */
#include "config/config_ini.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_log.h"
#include "config/config_members.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/hotkey_keycodes.h"

namespace ConfigStore {
namespace {

// '\t' to '\r' spans tab, line feed, vertical tab, form feed and carriage return: with the blank,
// the whitespace of the "C" locale, tested without depending on the current locale.
std::string_view skip_c_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  return s;
}

// Sign and magnitude stay apart because the callers have different ranges: -2147483648 fits an
// int32 although its magnitude does not.
struct Decimal {
  bool negative = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
};

// "12abc" gives 12, while "", "-" and "abc" throw for want of a digit. `fn` only names the
// conversion in the error text.
Decimal parse_decimal(std::string_view s, const char* fn) {
  s = skip_c_space(s);
  Decimal d;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    d.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t digits = 0;
  for (; digits < s.size() && s[digits] >= '0' && s[digits] <= '9'; ++digits) {
    unsigned dig = static_cast<unsigned>(s[digits] - '0');
    // Tested before the multiplication, which would wrap silently. With magnitude
    // 1844674407370955161 a digit 5 still fits (18446744073709551615), but a digit 6 lowers the
    // limit to 1844674407370955160 and sets the flag.
    if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - dig) / 10) d.overflow = true;
    d.magnitude = d.magnitude * 10 + dig;
  }
  if (digits == 0) throw std::invalid_argument(fmt::format("invalid {} argument", fn));
  if (d.overflow) throw std::out_of_range(fmt::format("{} argument out of range", fn));
  return d;
}

const IniSection* config_section(const IniStructure& ini) { return ini.find("config"); }

// The file's keys carry no group, so "core.max_lag" is looked up as "max_lag".
std::string_view bare_key(std::string_view key) {
  if (key.starts_with("core.")) key.remove_prefix(5);
  return key;
}

// The entries "0", "1", ... of a list section in index order; stops at the first missing index.
std::vector<std::string> list_entries(const IniSection& s) {
  std::vector<std::string> out;
  // The keys "0", "1" and "3" give two entries: the gap at "2" ends the list.
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto k = std::to_string(i);
    if (!s.has(k)) break;
    out.push_back(s.get(k));
  }
  return out;
}

// A hotkey section never fails: what does not convert falls back.
bool flag_or_false(const IniSection& s, const char* key) {
  auto v = s.get(key);
  if (v.empty()) return false;
  try {
    return ini_to_int(v) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

// An `assigned` of exactly "0" wins over the key. Otherwise an empty key, one that does not
// convert and one without a matching trigger all end as keycode 0, which is built differently from
// "no trigger".
HotkeyTrigger hotkey_section_trigger(const IniSection& s) {
  if (s.get("assigned") == "0") return HotkeyTrigger::none();
  auto key = s.get("key");
  if (key.empty()) return HotkeyTrigger::keycode(0);
  try {
    if (auto t = hotkey_trigger_from_vk(static_cast<std::uint32_t>(ini_to_int(key)))) return *t;
  } catch (const std::exception&) {
  }
  return HotkeyTrigger::keycode(0);
}

// The conversion finishes before the assignment, so a throw leaves `m` as it was.
template <class T>
void read_scalar(const IniStructure& ini, std::string_view key, T& m, T (*convert)(std::string_view)) {
  const IniSection* s = config_section(ini);
  if (!s || !s->has(bare_key(key))) return;
  m = convert(s->get(bare_key(key)));
}

void read_member(const IniStructure& ini, const char* name, std::int32_t& m) { ini_read_int(ini, name, m); }
// The int reader needs a plain reference, which an atomic member cannot give. The local starts
// with the current value, so a missing key stores that same value back, and a throw skips the
// store.
void read_member(const IniStructure& ini, const char* name, RelaxedAtomic<std::int32_t>& m) {
  std::int32_t v = m;
  ini_read_int(ini, name, v);
  m = v;
}
void read_member(const IniStructure& ini, const char* name, RelaxedAtomic<std::uint64_t>& m) {
  std::uint64_t v = m;
  ini_read_u64(ini, name, v);
  m = v;
}
void read_member(const IniStructure& ini, const char* name, RelaxedAtomic<double>& m) {
  double v = m;
  ini_read_double(ini, name, v);
  m = v;
}
void read_member(const IniStructure& ini, const char* name, std::string& m) { ini_read_string(ini, name, m); }
void read_member(const IniStructure& ini, const char* name, std::vector<std::string>& m) {
  ini_read_string_list(ini, name, m);
}
void read_member(const IniStructure& ini, const char* name, std::vector<std::int32_t>& m) {
  ini_read_int_list(ini, name, m);
}
void read_member(const IniStructure& ini, const char* name, std::map<std::string, std::string>& m) {
  ini_read_map(ini, name, m);
}
void read_member(const IniStructure& ini, const char* name, HotkeyMap& m) { ini_read_hotkeys(ini, name, m); }

}  // namespace

std::int32_t ini_to_int(std::string_view s) {
  Decimal d = parse_decimal(s, "stoi");
  constexpr std::uint64_t max_pos = std::numeric_limits<std::int32_t>::max();
  // A minus allows one more: 2147483648 is refused, -2147483648 is accepted. The negation below
  // runs in 64 bits because 2147483648 has no int32 form to negate.
  if (d.magnitude > max_pos + (d.negative ? 1 : 0)) throw std::out_of_range("stoi argument out of range");
  return d.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(d.magnitude))
                    : static_cast<std::int32_t>(d.magnitude);
}

std::uint64_t ini_to_u64(std::string_view s) {
  Decimal d = parse_decimal(s, "stoull");
  // Unsigned subtraction wraps by definition, so "-1" gives 18446744073709551615.
  return d.negative ? std::uint64_t{0} - d.magnitude : d.magnitude;
}

double ini_to_double(std::string_view s) {
  s = skip_c_space(s);
  // from_chars accepts no leading plus, so one is dropped here. It stays before a second sign;
  // otherwise "+-5" would be read as -5 instead of being refused.
  if (s.starts_with('+') && s.size() > 1 && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::invalid_argument) throw std::invalid_argument("invalid stod argument");
  if (ec == std::errc::result_out_of_range) throw std::out_of_range("stod argument out of range");
  return v;
}

bool read_ini_file(const std::string& path, IniStructure& ini) {
  ini.clear();
  if (path.empty()) return false;
  // The u8string makes the path UTF-8 on every platform; a plain char string would be read in the
  // system's code page on Windows.
  std::ifstream f(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!f) return false;
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return false;
  ini_parse(bytes, ini);
  return true;
}

void ini_read_string(const IniStructure& ini, std::string_view key, std::string& m) {
  const IniSection* s = config_section(ini);
  if (s && s->has(bare_key(key))) m = s->get(bare_key(key));
}

void ini_read_int(const IniStructure& ini, std::string_view key, std::int32_t& m) {
  read_scalar(ini, key, m, &ini_to_int);
}

void ini_read_u64(const IniStructure& ini, std::string_view key, std::uint64_t& m) {
  read_scalar(ini, key, m, &ini_to_u64);
}

void ini_read_double(const IniStructure& ini, std::string_view key, double& m) {
  read_scalar(ini, key, m, &ini_to_double);
}

void ini_read_string_list(const IniStructure& ini, std::string_view key, std::vector<std::string>& m) {
  // A section without a "0" key still counts as present and empties the list.
  if (const IniSection* s = ini.find(bare_key(key))) m = list_entries(*s);
}

void ini_read_int_list(const IniStructure& ini, std::string_view key, std::vector<std::int32_t>& m) {
  const IniSection* s = ini.find(bare_key(key));
  if (!s) return;
  auto entries = list_entries(*s);
  // Starting from the current values keeps the widths the file does not give: {24, 240, 240, 120}
  // with entries "30" and "200" becomes {30, 200, 240, 120}. Surplus entries are not converted, so
  // they cannot fail.
  std::vector<std::int32_t> out = m;
  for (std::size_t i = 0; i < entries.size() && i < out.size(); ++i) out[i] = ini_to_int(entries[i]);
  m = std::move(out);
}

// Merges instead of replacing: keys absent from the section keep their values, which preserves the
// default answers of dialogs the file does not mention.
void ini_read_map(const IniStructure& ini, std::string_view key, std::map<std::string, std::string>& m) {
  if (const IniSection* s = ini.find(bare_key(key)))
    for (const auto& [k, v] : s->entries()) m[k] = v;
}

void ini_read_hotkeys(const IniStructure& ini, std::string_view key, HotkeyMap& m) {
  // The underscore and the match at the start of the name keep the two maps apart:
  // "inital_hotkeys_..." does not begin with "hotkeys_".
  std::string prefix = std::string(key) + "_";
  for (const auto& [name, s] : ini.sections()) {
    if (!name.starts_with(prefix)) continue;
    Hotkey hk;
    hk.trigger = hotkey_section_trigger(s);
    hk.ctrl = flag_or_false(s, "ctrl");
    hk.shift = flag_or_false(s, "shift");
    hk.alt = flag_or_false(s, "alt");
    // Section names that normalize to the same path share one entry, and the last one visited
    // wins.
    m[ActionManager::normalize_path(std::string_view(name).substr(prefix.size()))] = hk;
  }
}

void from_ini(const IniStructure& ini, Config& cfg) {
  // All work happens on a copy that replaces `cfg` at the end, so earlier contents of `cfg` do not
  // show through where the file is silent.
  Config out = get_default();
  config_for_each_member(out, [&](ConfigGroup, const char* name, auto& m, bool imported) {
    if (!imported) return;
    try {
      read_member(ini, name, m);
    } catch (const std::exception& e) {
      // An old file with one bad number must not stop every start: that member keeps its default.
      config_log()->warn("[CONFIG] config.ini: ignoring the value of {} ({}); keeping the default", name,
                         e.what());
    }
  });
  cfg = std::move(out);
}

void from_ini(const IniStructure& ini) { from_ini(ini, g_config); }

}  // namespace ConfigStore
