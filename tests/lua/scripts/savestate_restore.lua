-- Right held from atinput: a state saved to memory at frame 5, then loaded 30 frames later, gives the
-- saved frame number and square back; then slots 1 and 10 are saved (the fixture checks the files).
-- Both memory callbacks run while the emulation thread waits for them, so what they read is the state.
local RESULTS = 0x80100000
local function frame() return memory.readdword(RESULTS) end
local function square_x() return memory.readdword(RESULTS + 8) end
emu.atinput(function(port)
  if port == 0 then joypad.set(1, {right = true}) end
end)
local step, saved = 'ask', nil
local slots_saved = 0
emu.atvi(function()
  if step == 'ask' and frame() >= 5 then
    step = 'saving'
    savestate.do_memory(nil, 'save', function(result, data)
      check(result, 0, 'save result')
      check(#data > 0, true, 'saved state has data')
      saved = {data = data, frame = frame(), x = square_x()}
      step = 'wait'
    end)
  elseif step == 'wait' and frame() >= saved.frame + 30 then
    check(square_x() ~= saved.x, true, 'the square moved after the save')
    step = 'loading'
    savestate.do_memory(saved.data, 'load', function(result)
      check(result, 0, 'load result')
      check(frame(), saved.frame, 'frame after the load')
      check(square_x(), saved.x, 'square after the load')
      step = 'slots'
    end)
  elseif step == 'slots' then
    step = 'slot saving'
    for _, slot in ipairs({1, 10}) do
      savestate.do_slot(slot, 'save', function(result)
        check(result, 0, 'slot ' .. slot .. ' save result')
        slots_saved = slots_saved + 1
        if slots_saved == 2 then done = true end
      end)
    end
  end
end)
