// The option value prompt's dialogs: the text editor, the hotkey dialog and the folder picker.
#include <windows.h>

#include "frontend/actions/hotkey_dialog.h"
#include "frontend/actions/option_prompt.h"
#include "frontend/string_conv.h"
#include "frontend/views/edit_text_dialog.h"
#include "frontend/views/file_picker.h"

// Binds each callback to a real dialog with `owner` as its parent, then leaves the choice by
// option kind to edit_option_value_with. The lambdas are called only during that call, so `owner`
// has to stay valid no longer than this function runs.
bool edit_option_value(const OptionItem& item, HWND__* owner) {
  OptionPromptDialogs dialogs;
  dialogs.edit_text = [owner](const std::string& text, const std::string& caption) {
    return EditTextDialog::show({owner, text, caption, false});
  };
  dialogs.choose_hotkey = [owner](const std::string& caption, Hotkey& hotkey) {
    return show_hotkey_dialog(owner, caption, hotkey);
  };
  dialogs.store_hotkey = [owner](const std::string& path, const Hotkey& hotkey) {
    set_hotkey_with_conflict_check(owner, path, hotkey, false);
  };
  dialogs.choose_folder = [owner](const std::string& key) {
    // The picker returns wide text, while the callback promises UTF-8.
    return wstring_to_string(FilePicker::show_folder_dialog(key, owner));
  };
  return edit_option_value_with(item, dialogs);
}
