// Dialog 12500 from the program's own resources. The procedure only moves values between the
// controls and VideoDialogControls; the decisions are the portable functions beside it.
#include <windows.h>

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "frontend/views/dark_mode.h"
#include "plugins/video/video_config_dialog.h"
#include "plugins/video/video_plugin.h"
#include "resources/video_resource.h"

namespace {

// Each byte becomes one wide character, which is right for ASCII. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended.
std::wstring widen(const char* text) {
  std::wstring out;
  for (const char* p = text; *p; ++p) out += wchar_t(static_cast<unsigned char>(*p));
  return out;
}

// The edits take digits only: their text is ASCII.
std::string item_text(HWND dialog, int id, int max_chars) {
  wchar_t buffer[64] = {};
  // The count passed includes the terminating zero, hence the + 1; max_chars must stay at 63 or
  // less to fit the buffer.
  GetDlgItemTextW(dialog, id, buffer, max_chars + 1);
  std::string out;
  // A character outside ASCII becomes '?', which ends the number when the text is parsed.
  for (const wchar_t* p = buffer; *p; ++p) out += *p < 0x80 ? char(*p) : '?';
  return out;
}

void set_item_text(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextW(dialog, id, widen(text.c_str()).c_str());
}

// Appends to whatever the list already holds, so call it once per combo box; initialise does so
// for each.
template <size_t N>
void fill_combo(HWND dialog, int id, const std::array<const char*, N>& names, int selection) {
  HWND combo = GetDlgItem(dialog, id);
  for (const char* name : names) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(widen(name).c_str()));
  // A selection of -1 leaves the combo box with nothing selected.
  SendMessageW(combo, CB_SETCURSEL, WPARAM(selection), 0);
}

// CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected, the same value
// VideoDialogControls uses for none.
int combo_selection(HWND dialog, int id) {
  return int(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

void apply_trackbar_range(HWND dialog) {
  const TrackbarRange range = vid_dialog_trackbar_range(combo_selection(dialog, IDC_VIDEO_FILTER));
  HWND trackbar = GetDlgItem(dialog, IDC_VIDEO_FILTER_SCALE);
  // The trackbar pulls its position into the new range by itself: going from xBRZ at 6 to Hqx
  // leaves it at 4.
  SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(range.min, range.max));
  EnableWindow(trackbar, range.enabled);
}

// Runs inside WM_INITDIALOG. The order matters where one control depends on another: the filter is
// selected before the trackbar range is derived from it, and the range is set before the position.
void initialise(HWND dialog) {
  const VideoDialogControls c = vid_dialog_initial(vid_config_snapshot());
  std::array<const char*, resolution_presets.size()> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = resolution_presets[i].name;
  fill_combo(dialog, IDC_VIDEO_RESOLUTION, names, c.resolution);
  fill_combo(dialog, IDC_VIDEO_SMOOTHING, smoothing_mode_names, c.smoothing);
  fill_combo(dialog, IDC_VIDEO_ASPECT, aspect_mode_names, c.aspect);
  // The same 31 characters that item_text reads back and vid_dialog_size_typed looks at.
  SendDlgItemMessageW(dialog, IDC_VIDEO_WIDTH, EM_LIMITTEXT, 31, 0);
  SendDlgItemMessageW(dialog, IDC_VIDEO_HEIGHT, EM_LIMITTEXT, 31, 0);
  // Setting a text sends EN_CHANGE back into the dialog procedure at once. After the width the
  // height is still empty, so the list is left alone; after the height both parse and the preset
  // is looked up.
  set_item_text(dialog, IDC_VIDEO_WIDTH, c.width_text);
  set_item_text(dialog, IDC_VIDEO_HEIGHT, c.height_text);
  // The texts above select the preset again; an unlisted size leaves none selected.
  SendDlgItemMessageW(dialog, IDC_VIDEO_RESOLUTION, CB_SETCURSEL, WPARAM(c.resolution), 0);
  fill_combo(dialog, IDC_VIDEO_FILTER, texture_filter_names, c.filter);
  apply_trackbar_range(dialog);
  // Needs the range set above, since the trackbar limits a new position to its current range.
  SendDlgItemMessageW(dialog, IDC_VIDEO_FILTER_SCALE, TBM_SETPOS, TRUE, LPARAM(c.filter_scale));
  CheckDlgButton(dialog, IDC_VIDEO_NO_BORDER, c.no_border ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_VIDEO_CLEAR, c.clear_every_frame ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_VIDEO_FOG, c.fog ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_VIDEO_MSAA, c.msaa ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_VIDEO_DITHERED_ALPHA, c.dithered_alpha ? BST_CHECKED : BST_UNCHECKED);
  set_item_text(dialog, IDC_VIDEO_CACHE_SIZE, c.cache_text);
  // The system calls the dialog procedure, and an exception must not unwind through it.
  try {
    WinDarkMode::attach(dialog, WinDarkMode::AttachOptions{true, {}});
  } catch (const std::exception& e) {
    // Without the program's theme set up (a host that never initialised it) the dialog stays light.
    vid_log_warn(std::string("[OrvoVideo] Settings dialog without dark mode: ") + e.what());
  }
}

// Collects what vid_dialog_apply needs, so it has to run while the dialog still exists. The size
// to store comes from the two texts; vid_dialog_settings does not look at the resolution
// selection.
VideoDialogControls read_controls(HWND dialog) {
  VideoDialogControls c;
  c.resolution = combo_selection(dialog, IDC_VIDEO_RESOLUTION);
  c.width_text = item_text(dialog, IDC_VIDEO_WIDTH, 31);
  c.height_text = item_text(dialog, IDC_VIDEO_HEIGHT, 31);
  c.aspect = combo_selection(dialog, IDC_VIDEO_ASPECT);
  c.no_border = IsDlgButtonChecked(dialog, IDC_VIDEO_NO_BORDER) == BST_CHECKED;
  c.dithered_alpha = IsDlgButtonChecked(dialog, IDC_VIDEO_DITHERED_ALPHA) == BST_CHECKED;
  c.fog = IsDlgButtonChecked(dialog, IDC_VIDEO_FOG) == BST_CHECKED;
  c.msaa = IsDlgButtonChecked(dialog, IDC_VIDEO_MSAA) == BST_CHECKED;
  c.clear_every_frame = IsDlgButtonChecked(dialog, IDC_VIDEO_CLEAR) == BST_CHECKED;
  c.filter = combo_selection(dialog, IDC_VIDEO_FILTER);
  c.filter_scale = int(SendDlgItemMessageW(dialog, IDC_VIDEO_FILTER_SCALE, TBM_GETPOS, 0, 0));
  c.cache_text = item_text(dialog, IDC_VIDEO_CACHE_SIZE, 31);
  c.smoothing = combo_selection(dialog, IDC_VIDEO_SMOOTHING);
  return c;
}

INT_PTR CALLBACK vid_config_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      initialise(dialog);
      return TRUE;
    case WM_COMMAND: {
      // The low word is the control's id, the high word its notification code.
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == IDC_VIDEO_FILTER && code == CBN_SELCHANGE) {
        apply_trackbar_range(dialog);
      } else if (id == IDC_VIDEO_RESOLUTION && code == CBN_SELCHANGE) {
        const int i = combo_selection(dialog, IDC_VIDEO_RESOLUTION);
        // Guards the table access against -1, no selection.
        if (i >= 0 && size_t(i) < resolution_presets.size()) {
          // Each text set here triggers the EN_CHANGE branch below. Going from 640 x 480 to 1280 x
          // 720, the width alone makes 1280 x 480, which is unlisted and clears the selection; the
          // height then selects entry 8 again. The index was read beforehand, so this does not
          // disturb it.
          set_item_text(dialog, IDC_VIDEO_WIDTH, std::to_string(resolution_presets[i].width));
          set_item_text(dialog, IDC_VIDEO_HEIGHT, std::to_string(resolution_presets[i].height));
        }
      } else if ((id == IDC_VIDEO_WIDTH || id == IDC_VIDEO_HEIGHT) && code == EN_CHANGE) {
        // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting a preset here does not write the texts
        // again and cannot loop.
        if (auto selection = vid_dialog_size_typed(item_text(dialog, IDC_VIDEO_WIDTH, 31),
                                                   item_text(dialog, IDC_VIDEO_HEIGHT, 31)))
          SendDlgItemMessageW(dialog, IDC_VIDEO_RESOLUTION, CB_SETCURSEL, WPARAM(*selection), 0);
      } else if (id == IDOK) {
        // The controls are read and the settings applied before the dialog closes.
        vid_dialog_apply(read_controls(dialog));
        EndDialog(dialog, IDOK);
      } else if (id == IDCANCEL) {
        // Esc and the title bar's close button arrive here too; nothing is stored.
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void vid_config_dialog_show(uint64_t owner) {
  // Registers the trackbar's window class, without which the dialog could not be created.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The template is looked up in the executable's own module. An owner of 0 becomes a null handle,
  // a dialog without an owner.
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VIDEO_CONFIG),
                  reinterpret_cast<HWND>(static_cast<uintptr_t>(owner)), &vid_config_dialog_proc, 0);
}
