/*
 * Converts cheats between the form the core keeps and the text the dialog shows, without touching
 * a window.
 */
#include "frontend/views/cheats_dialog.h"

#include "core/core_types.h"

namespace CheatsDialog {

std::string row_text(const CoreCheat& cheat) {
  return cheat.active ? cheat.name : cheat.name + " (Disabled)";
}

std::string code_for_edit(const std::string& code) {
  std::string out;
  out.reserve(code.size() + code.size() / 8);
  for (size_t i = 0; i < code.size(); ++i) {
    // Only a bare LF gets a CR, so text that already has CR LF is not doubled.
    if (code[i] == '\n' && (i == 0 || code[i - 1] != '\r')) out += '\r';
    out += code[i];
  }
  return out;
}

std::string code_from_edit(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR without an LF after it is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

bool cheat_edit_pending(const CoreCheat& cheat, const std::string& code, const std::string& name) {
  return code != cheat.code || name != cheat.name;
}

}  // namespace CheatsDialog
