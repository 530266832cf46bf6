// The program's resources against the code that asks for them. resources/resource_uses.txt lists
// every dialog, bitmap and icon the code loads from its own module; the sources are scanned for those
// calls, so a new call the list lacks (or a line for a call that is gone) fails here, and on Windows
// the built quillon.exe, loaded as a data file, must hold every id of the list: a resource script
// that quillon.rc forgets to include fails the test instead of leaving a menu item that does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Use {
  std::string type;  // DIALOG, BITMAP or ICON
  std::vector<int> ids;
  std::string file;      // relative to the source tree, with '/'
  std::string argument;  // what the call gives MAKEINTRESOURCE, spaces collapsed
  int line = 0;          // in the list, or in the source file for a use found in the code
};

fs::path source_root() {
  return test_paths::source_dir().parent_path();
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<int> parse_ids(const std::string& text) {
  std::vector<int> ids;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ',')) {
    const size_t dash = part.find('-');
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int id = first; id <= last; ++id) ids.push_back(id);
  }
  return ids;
}

std::vector<Use> read_list() {
  std::vector<Use> uses;
  std::istringstream in(read(source_root() / "resources" / "resource_uses.txt"));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Use u;
    std::string ids;
    fields >> u.type >> ids >> u.file;
    std::string rest;
    std::getline(fields, rest);
    u.argument = collapse(rest);
    u.ids = parse_ids(ids);
    u.line = number;
    uses.push_back(u);
  }
  return uses;
}

// From an opening parenthesis, the text up to its match.
std::string call_text(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return text.substr(open + 1);
}

int line_of(const std::string& text, size_t at) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Every call of the program's code that loads a resource; a call on the system's module (a null
// module: the standard icons) is not one of ours. `bad` collects calls the scan can't read.
std::vector<Use> scan_code(std::vector<std::string>& bad) {
  static const std::regex call(
      R"(\b(DialogBoxParam[AW]?|CreateDialogParam[AW]?|LoadImage[AW]?|LoadBitmap[AW]?|LoadIcon[AW]?)\s*\(|\bpszTemplate\s*=)");
  static const std::regex make(R"(MAKEINTRESOURCE[AW]?\s*\()");
  std::vector<Use> uses;
  for (const char* folder : {"frontend", "plugins", "core", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(source_root() / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string text = read(entry.path());
      const std::string file = fs::relative(entry.path(), source_root()).generic_string();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator();
           ++it) {
        const std::string function = (*it)[1].str();
        const size_t at = static_cast<size_t>(it->position());
        const size_t end = at + static_cast<size_t>(it->length());
        // A template set on a page: the expression up to the end of the statement.
        const std::string args =
            function.empty() ? text.substr(end, text.find(';', end) - end) : call_text(text, end - 1);
        std::smatch m;
        if (!std::regex_search(args, m, make)) {
          const std::string first = collapse(args.substr(0, args.find(',')));
          if (first == "nullptr" || first == "NULL") continue;
          bad.push_back(file + ":" + std::to_string(line_of(text, at)) + ": " + collapse(args));
          continue;
        }
        Use u;
        u.file = file;
        u.line = line_of(text, at);
        u.argument = collapse(call_text(args, static_cast<size_t>(m.position()) + m.length() - 1));
        if (function.empty() || function.starts_with("DialogBoxParam") ||
            function.starts_with("CreateDialogParam")) {
          u.type = "DIALOG";
        } else if (function.starts_with("LoadBitmap")) {
          u.type = "BITMAP";
        } else if (function.starts_with("LoadIcon")) {
          u.type = "ICON";
        } else {
          u.type = args.find("IMAGE_ICON") != std::string::npos ? "ICON" : "BITMAP";
        }
        uses.push_back(u);
      }
    }
  }
  return uses;
}

// The values of the named constants the file sees: its own and those of the headers it includes.
std::map<std::string, int> constants_seen_by(const std::string& file) {
  static const std::regex include(R"re(#include\s+"([^"]+)")re");
  static const std::regex constant(
      R"((?:#define\s+(\w+)\s+(\d+))|(?:const(?:expr)?\s+[\w:]+\s+(\w+)\s*=\s*(\d+)\s*;))");
  std::map<std::string, int> values;
  std::vector<fs::path> files = {source_root() / file};
  const std::string text = read(files[0]);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), include); it != std::sregex_iterator();
       ++it) {
    for (const fs::path& base : {source_root(), source_root() / "resources"})
      if (fs::exists(base / (*it)[1].str())) files.push_back(base / (*it)[1].str());
  }
  for (const fs::path& f : files) {
    const std::string body = read(f);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), constant); it != std::sregex_iterator();
         ++it) {
      const auto& m = *it;
      if (m[1].matched) values[m[1].str()] = std::stoi(m[2].str());
      if (m[3].matched) values[m[3].str()] = std::stoi(m[4].str());
    }
  }
  return values;
}

std::string key(const Use& u) {
  return u.file + " | " + u.argument;
}

TEST(ProgramResources, TheListNamesEveryCallOfTheCodeAndNothingElse) {
  std::vector<std::string> bad;
  const std::vector<Use> code = scan_code(bad);
  const std::vector<Use> list = read_list();
  EXPECT_TRUE(bad.empty()) << "calls that load a resource of the program without MAKEINTRESOURCE:\n"
                           << ::testing::PrintToString(bad);
  ASSERT_GT(code.size(), 20u) << "the scan found too few calls: is the source tree at " << source_root()
                              << "?";

  std::map<std::string, const Use*> listed;
  for (const Use& u : list) listed[key(u)] = &u;
  std::set<std::string> found;
  for (const Use& u : code) {
    found.insert(key(u));
    const auto it = listed.find(key(u));
    if (it == listed.end()) {
      ADD_FAILURE() << u.file << ":" << u.line << " loads a " << u.type << " (MAKEINTRESOURCE(" << u.argument
                    << ")) that resources/resource_uses.txt does not list";
      continue;
    }
    EXPECT_EQ(it->second->type, u.type) << u.file << ":" << u.line << " " << u.argument;
  }
  for (const Use& u : list)
    EXPECT_TRUE(found.contains(key(u))) << "resources/resource_uses.txt line " << u.line
                                        << " names a call that is not in " << u.file << ": " << u.argument;
}

TEST(ProgramResources, NamedIdsHaveTheValuesTheListGives) {
  static const std::regex word(R"([A-Za-z_]\w*)");
  for (const Use& u : read_list()) {
    const auto values = constants_seen_by(u.file);
    for (auto it = std::sregex_iterator(u.argument.begin(), u.argument.end(), word);
         it != std::sregex_iterator(); ++it) {
      const auto value = values.find(it->str());
      if (value == values.end()) continue;  // a loop variable or an id passed in by the callers
      EXPECT_NE(std::find(u.ids.begin(), u.ids.end(), value->second), u.ids.end())
          << "resources/resource_uses.txt line " << u.line << ": " << it->str() << " is " << value->second
          << " in " << u.file << " or its headers";
    }
  }
}

#ifdef _WIN32
TEST(ProgramResources, TheBuiltProgramHoldsEveryListedResource) {
  HMODULE exe = LoadLibraryExW(fs::path(QUILLON_EXE).make_preferred().wstring().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << "quillon.exe as a data file: error " << GetLastError();
  const std::map<std::string, LPCWSTR> types = {{"DIALOG", MAKEINTRESOURCEW(5)},
                                                {"BITMAP", MAKEINTRESOURCEW(2)},
                                                {"ICON", MAKEINTRESOURCEW(14)}};  // the icon's group
  for (const Use& u : read_list()) {
    ASSERT_TRUE(types.contains(u.type)) << "line " << u.line << ": type " << u.type;
    for (int id : u.ids)
      EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(id), types.at(u.type)), nullptr)
          << u.type << " " << id << " (" << u.file << ", " << u.argument << ") is not in quillon.exe";
  }
  FreeLibrary(exe);
}
#endif

}  // namespace
