/*
 * Builds the grouped list and answers its requests for content. create copies the parameters to
 * the heap and hangs that one context in two places: a property of the parent, where on_notify
 * finds it, and the reference data of the list's subclass, where list_subclass_proc finds it. Rows
 * store just their index as key, so painting, tips and activation come back as notifications or
 * key messages and are turned into callback calls with that key. The context lives until the
 * list's WM_NCDESTROY, which detaches and frees it. get_window_text stands apart and needs no
 * list.
 */
#include "frontend/views/list_view.h"

#include <memory>

#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/string_conv.h"
#include "frontend/views/list_view_text.h"

namespace slv {

namespace {

constexpr wchar_t k_property[] = L"slv_ctx";

// Null when the parent has no live list, which makes on_notify decline the message.
slv_ctx* context_of(HWND parent) {
  return static_cast<slv_ctx*>(GetPropW(parent, k_property));
}

// Goes from the row to its lParam, the index in `items` that the callbacks expect. The list is
// single-selection, so the first selected row is the only one; none when nothing is selected.
std::optional<size_t> selected_key(HWND list) {
  const int row =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0) return std::nullopt;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return std::nullopt;
  return static_cast<size_t>(item.lParam);
}

// The first selected row is activated, wherever a double-click landed; then redrawn, so that a value the
// callback changed shows at once.
void activate(const slv_ctx& ctx, HWND list) {
  // The row is noted before the callback runs, so the redraw hits the activated row even if the
  // callback moves the selection.
  const int row =
      static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  const std::optional<size_t> key = selected_key(list);
  if (!key) return;
  ctx.on_activate(*key);
  SendMessageW(list, LVM_UPDATE, static_cast<WPARAM>(row), 0);
}

void add_bitmap(HIMAGELIST images, HINSTANCE instance, int id) {
  HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
  if (bitmap == nullptr) return;
  // White pixels become transparent. The image list keeps its own copy, so the bitmap can be
  // deleted at once.
  ImageList_AddMasked(images, bitmap, RGB(255, 255, 255));
  DeleteObject(bitmap);
}

}  // namespace

HWND create(const slv_ctx& params) {
  runtime_assert(Main::is_on_gui_thread(), "slv::create called from non-GUI thread");
  auto ctx = std::make_unique<slv_ctx>(params);
  const RECT& r = ctx->rect;
  HWND list = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, r.left, r.top,
      r.right - r.left, r.bottom - r.top, ctx->parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(list_control_id)), ctx->hinstance, nullptr);
  // Nothing to attach the context to: it is freed here and the parent is left as it was.
  if (list == nullptr) return nullptr;

  // From here the subclass owns the context and WM_NCDESTROY deletes it. Both attachments must
  // come before the rows and the column sizing below, because the list asks for its texts through
  // the parent's WM_NOTIFY, and on_notify can answer only once the property is set.
  slv_ctx* owned = ctx.release();
  SetPropW(owned->parent, k_property, owned);
  SetWindowSubclass(list, list_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(owned));

  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  // The order fixes the numbers that get_image returns: prohibited is 0, changed is 1.
  add_bitmap(images, owned->hinstance, prohibited_bitmap_id);
  add_bitmap(images, owned->hinstance, changed_bitmap_id);
  // The list destroys this image list together with itself, since it lacks LVS_SHAREIMAGELISTS.
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));

  SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
  // Mask 0: exactly these extended styles, every other one off.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);

  // Groups go in before the rows that name their ids; index -1 appends, so they keep the order of
  // the vector.
  for (const slv_group& g : owned->groups) {
    std::wstring header = string_to_wstring(g.name);
    LVGROUP group{};
    group.cbSize = sizeof(group);
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = header.data();
    group.iGroupId = g.id;
    SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
  }

  const wchar_t* titles[] = {L"Name", L"Value"};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.cx = 0;
    column.pszText = const_cast<wchar_t*>(titles[i]);
    SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }

  for (size_t i = 0; i < owned->items.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_GROUPID;
    item.iItem = static_cast<int>(i);
    // No text or image is stored: the list requests both through LVN_GETDISPINFO, so a redraw is
    // enough to show a changed value.
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.iImage = I_IMAGECALLBACK;
    item.lParam = static_cast<LPARAM>(i);
    item.iGroupId = owned->items[i].group_id;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }

  // Fits the first column to its header and texts, so it has to follow the insertion of the rows.
  // The second takes what is left: a client width of 400 and a first column of 150 give 250.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
  RECT client{};
  GetClientRect(list, &client);
  const int first = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
  // Sent as an unsigned 16-bit width: a first column wider than the list makes the second very wide.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, static_cast<uint16_t>(client.right - first));
  return list;
}

bool on_notify(HWND parent, HWND list, const NMHDR* header, UINT_PTR control_id) {
  if (control_id != static_cast<UINT_PTR>(list_control_id) || header == nullptr) return false;
  slv_ctx* ctx = context_of(parent);
  if (ctx == nullptr) return false;

  switch (header->code) {
    // Whether the narrow or the wide form arrives depends on the parent's answer to
    // WM_NOTIFYFORMAT, so both are served. The mask says what is wanted, and one notification may
    // ask for image and text together.
    case LVN_GETDISPINFOA: {
      auto* info = reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header));
      const size_t key = static_cast<size_t>(info->item.lParam);
      if (info->item.mask & LVIF_IMAGE) info->item.iImage = ctx->get_image(key);
      if (info->item.mask & LVIF_TEXT) {
        const std::string text = ctx->get_text(key, static_cast<size_t>(info->item.iSubItem));
        copy_text<char>(info->item.pszText, info->item.cchTextMax, text);
      }
      return true;
    }
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header));
      const size_t key = static_cast<size_t>(info->item.lParam);
      if (info->item.mask & LVIF_IMAGE) info->item.iImage = ctx->get_image(key);
      if (info->item.mask & LVIF_TEXT) {
        const std::wstring text =
            string_to_wstring(ctx->get_text(key, static_cast<size_t>(info->item.iSubItem)));
        copy_text<wchar_t>(info->item.pszText, info->item.cchTextMax, text);
      }
      return true;
    }
    case LVN_GETINFOTIPA:
    case LVN_GETINFOTIPW: {
      const bool wide = header->code == LVN_GETINFOTIPW;
      const int row = wide ? reinterpret_cast<const NMLVGETINFOTIPW*>(header)->iItem
                           : reinterpret_cast<const NMLVGETINFOTIPA*>(header)->iItem;
      // The tip request is read for its row number, so the key is fetched from the row itself.
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = row;
      SendMessageW(header->hwndFrom, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      const std::string tip = ctx->get_tooltip(static_cast<size_t>(item.lParam));
      if (wide) {
        auto* info = reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(header));
        copy_text<wchar_t>(info->pszText, info->cchTextMax, string_to_wstring(tip));
      } else {
        auto* info = reinterpret_cast<NMLVGETINFOTIPA*>(const_cast<NMHDR*>(header));
        copy_text<char>(info->pszText, info->cchTextMax, tip);
      }
      return true;
    }
    case NM_DBLCLK:
      // The sender stands in when the caller passes no list handle.
      activate(*ctx, list != nullptr ? list : header->hwndFrom);
      return true;
    default:
      return false;
  }
}

// Space acts on release: a held key repeats WM_KEYDOWN but sends one WM_KEYUP, so each press
// activates once. Without a selection the release goes on to the list view.
LRESULT CALLBACK list_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR ref) {
  auto* ctx = reinterpret_cast<slv_ctx*>(ref);
  switch (message) {
    case WM_KEYDOWN:
      // The list view never sees Space going down: it would toggle the selection.
      if (wparam == VK_SPACE) return 1;
      break;
    case WM_KEYUP:
      if (wparam == VK_SPACE && selected_key(hwnd)) {
        activate(*ctx, hwnd);
        return 1;
      }
      break;
    case WM_NCDESTROY: {
      // A newer list of the same parent keeps its own property.
      if (GetPropW(ctx->parent, k_property) == ctx) RemovePropW(ctx->parent, k_property);
      // The last message the list receives, so nothing uses the context after the delete. The
      // property check above reads ctx->parent and must stay ahead of it.
      RemoveWindowSubclass(hwnd, list_subclass_proc, id);
      delete ctx;
      return DefSubclassProc(hwnd, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace slv

std::optional<std::string> get_window_text(HWND hwnd) {
  if (!IsWindow(hwnd)) return std::nullopt;
  // A length of 0 means either an empty text or an error, and a successful call does not clear the
  // error code; resetting it first lets the next test tell them apart.
  SetLastError(0);
  const int length = GetWindowTextLengthW(hwnd);
  if (length == 0 && GetLastError() != 0) return std::nullopt;
  // Room for the NUL and one spare unit: "abc" gives length 3, a buffer of 5 and 3 copied units,
  // to which the string is then cut.
  std::wstring buffer(static_cast<size_t>(length) + 2, L'\0');
  const int copied = GetWindowTextW(hwnd, buffer.data(), length + 2);
  buffer.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return wstring_to_string(buffer);
}
