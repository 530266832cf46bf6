-- Over a run of VIs the demo's frame number never falls, and with right held from inside atinput
-- the square moves 4 pixels each new frame until it meets the right edge (x 304).
local RESULTS = 0x80100000
local last_frame, last_x = -1, nil
local moves = 0
emu.atinput(function(port)
  if port == 0 then joypad.set(1, {right = true}) end
end)
emu.atvi(function()
  local frame = memory.readdword(RESULTS)
  local x = memory.readdword(RESULTS + 8)
  if frame < last_frame then fail('frame fell from ' .. last_frame .. ' to ' .. frame) end
  if last_x and frame == last_frame + 1 then
    local want = math.min(last_x + 4, 304) - last_x
    check(x - last_x, want, 'move at frame ' .. frame .. ' from x ' .. last_x)
    if x ~= last_x then moves = moves + 1 end
  end
  if frame > 0 then check(joypad.get(1).right, true, 'right after the poll of frame ' .. frame) end
  last_frame, last_x = frame, x
  if frame >= 60 then
    check(x, 304, 'x at the end')
    check(moves >= 30, true, 'moves (' .. moves .. ')')
    done = true
  end
end)
