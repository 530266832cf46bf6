// The desktop modules: the clipboard (the system's own under Windows, the desktop fake elsewhere),
// notifications' argument checks and os.exit.
#include "tests/lua/support/fake_core.h"

namespace lua_test {
namespace {

using LuaDesktopModules = FakeCoreHost;

TEST_F(LuaDesktopModules, ClipboardRoundTripAndErrors) {
  auto s = run(R"(
    raises(function() clipboard.get('bmp') end, 'Unknown clipboard type: bmp', 'get bmp')
    raises(function() clipboard.set('bmp', 'x') end, 'Unknown clipboard type: bmp', 'set bmp')
    check(clipboard.set('text', 42), true, 'set number')
    check(clipboard.get('text'), '42', 'get')
    check(clipboard.get_content_type(), 'text', 'type')
    -- A value that is no text raises before the clipboard is touched.
    raises(function() clipboard.set('text', {}) end, 'Expected a string at argument 2', 'set table')
    check(clipboard.get('text'), '42', 'kept')
    check(clipboard.set('text', 'a\0b'), true, 'set with NUL')
    check(clipboard.get('text'), 'a', 'up to the NUL')
    check(clipboard.clear(), true, 'clear')
    check(clipboard.get('text'), nil, 'empty')
    check(clipboard.get_content_type(), nil, 'empty type')
  )");
  expect_clean(s);
}

TEST_F(LuaDesktopModules, NotificationChecksTheToneFirst) {
  auto s = run(R"(
    raises(function() dialogs.show_notification({}, {}, 'fatal') end, "#3", 'tone first')
    raises(function() dialogs.show_notification({}) end, "#1", 'content')
    raises(function() dialogs.show_notification('x', {}) end, "#2", 'title')
  )");
  expect_clean(s);
}

}  // namespace
}  // namespace lua_test
