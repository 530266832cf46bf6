// The wgui module's checks, which raise before anything is drawn: the caller must be the script's
// main state, colours and texts must be given, polygons are limited to 255 points, unknown image
// indices are refused.
#include <gtest/gtest.h>

#include "tests/lua/support/fake_core.h"

using namespace lua_test;

using LuaWguiTest = FakeCoreHost;

// The whole test is one Lua script given to run. In it raises takes a function, a piece of the
// error text and a label, and check compares a value with the wanted one. Limits are tried from
// both sides: pts(255) and an empty table pass, while pts(256) raises, and fillpolygona reports
// its 300 points under the name wgui.polygon. Order counts too: saveimage(7) complains of its
// missing path before its unknown index. deleteimage(0) passes although deleteimage(7) is refused.
TEST_F(LuaWguiTest, ArgumentChecksRaise) {
  auto s = run(
      "local function pts(n) local t = {} for i = 1, n do t[i] = {i, i} end return t end\n"
      "raises(function() wgui.setbrush() end, 'bad argument #1', 'setbrush without colour')\n"
      "raises(function() wgui.setpen({}) end, 'bad argument #1', 'setpen with a table')\n"
      "raises(function() wgui.setcolor(nil) end, 'bad argument #1', 'setcolor nil')\n"
      "raises(function() wgui.setbk() end, 'bad argument #1', 'setbk')\n"
      "raises(function() wgui.text(1, 2) end, 'bad argument #3', 'text without text')\n"
      "raises(function() wgui.drawtext() end, 'bad argument #1', 'drawtext without text')\n"
      "raises(function() wgui.drawtextalt('x', 0, 1, 2, 3.5, 4) end, 'bad argument #5', 'drawtextalt float')\n"
      "raises(function() wgui.fillrecta(0, 0, 1, 1) end, 'bad argument #5', 'fillrecta without colour')\n"
      "raises(function() wgui.rect(0, 0, 'x', 1) end, 'bad argument #3', 'rect number')\n"
      "raises(function() wgui.setfont() end, 'bad argument #1', 'setfont without size')\n"
      "raises(function() wgui.polygon(5) end, 'bad argument #1', 'polygon not a table')\n"
      "raises(function() wgui.polygon({1}) end, 'table expected', 'polygon point not a table')\n"
      "wgui.polygon(pts(255)) wgui.polygon({})\n"
      "local ok, err = pcall(wgui.polygon, pts(256))\n"
      "check(err, 'wgui.polygon: too many points (256 > 255)', 'polygon 256')\n"
      "ok, err = pcall(wgui.fillpolygona, pts(300), 255, 0, 0, 0)\n"
      "check(err, 'wgui.polygon: too many points (300 > 255)', 'fillpolygona 300')\n"
      "raises(function() wgui.fillpolygona({}, 1.5, 0, 0, 0) end, 'bad argument #2', 'fillpolygona alpha')\n"
      "raises(function() wgui.drawimage(7, 0, 0) end, \"Image index doesn't exist\", 'drawimage unknown')\n"
      "raises(function() wgui.getimageinfo(7) end, \"Image index doesn't exist\", 'getimageinfo unknown')\n"
      "raises(function() wgui.deleteimage(7) end, \"Image index doesn't exist\", 'deleteimage unknown')\n"
      "wgui.deleteimage(0)\n"
      "raises(function() wgui.saveimage(7) end, 'Expected a string at argument 2', 'saveimage path first')\n"
      "raises(function() wgui.saveimage(7, 'a.png') end, \"Image index doesn't exist\", 'saveimage unknown')\n"
      "raises(function() wgui.loadimage('no such file.png') end, \"Couldn't find image 'no such file.png'\", "
      "'loadimage')\n"
      // Colours of no known form are no error; the setters take numbers as text.
      "wgui.setbrush('nonsense') wgui.setpen('NULL', 3) wgui.setbk('Null') wgui.setcolor(12)\n"
      "wgui.drawtext('x', 5) wgui.drawtext('x', {l = 1, t = 2, w = 3, h = 4}, 'cv')\n"
      "local co = coroutine.create(function() wgui.fillrect(0, 0, 1, 1, 255, 0, 0) end)\n"
      "ok, err = coroutine.resume(co)\n"
      "check(ok, false, 'coroutine refused')\n"
      "check(tostring(err):find('main thread', 1, true) ~= nil, true, 'coroutine message ' .. tostring(err))\n");
  // Calls made in the script without raises or pcall, such as wgui.polygon(pts(255)) or
  // wgui.setpen('NULL', 3), assert nothing themselves: an error in one ends the script at that
  // point, and it is left to this look at the run's result to show it. The coroutine case needs no
  // pcall, because coroutine.resume hands the error back as a value: ok is false and err is
  // searched for 'main thread' as plain text, which is what the last argument of find asks for.
  expect_clean(s);
}
