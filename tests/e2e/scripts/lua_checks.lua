-- Run by quillon.exe itself (--rom demo.z64 --lua <this>): checks what a script sees of the running
-- demo and writes one "PASS name" or "FAIL name: detail" line per check to `result_path`, then "END",
-- and closes the program with os.exit.
-- The case prepends the globals `result_path`, `movie_path`, `recorded` (each recorded sample's
-- {right, left}), `last_x` (the square's x where the recording ends) and `record_path` (where this
-- script records a movie of its own).
--
-- Phases: run (memory, input), save (savestate, slot), movie (movie), record and replay (record).
-- Each phase starts from atvi.
local RESULTS = 0x80100000
local out = assert(io.open(result_path, 'a'))
local function line(text)
  out:write(text, '\n')
  out:flush()
end
-- A restart of the script (the movie's reset must not cause one) shows as a second START.
line('START')

local failures = {}
local function fail(name, detail)
  failures[name] = failures[name] or detail
end
local function check(name, got, want, what)
  if got ~= want then fail(name, what .. ': got ' .. tostring(got) .. ' want ' .. tostring(want)) end
end
local function finish(name)
  if failures[name] then line('FAIL ' .. name .. ': ' .. failures[name]) else line('PASS ' .. name) end
end

-- The playback below resets the machine; this script keeps running through it.
emu.set_hint('restart_with_emu', '0')

local phase = 'run'
local function frame() return memory.readdword(RESULTS) end
local function square_x() return memory.readdword(RESULTS + 8) end

-- run: right held from atinput; the frame number rises and the square moves 4 pixels a frame.
local first_frame, last_frame, last_x = nil, -1, nil
local moves = 0
local run_polls, was_armed = 0, false
local function run_vi()
  local f, x = frame(), square_x()
  first_frame = first_frame or f
  if f < last_frame then fail('memory', 'frame fell from ' .. last_frame .. ' to ' .. f) end
  -- The script may start between a poll and its frame: moves are checked once the override has been
  -- in place for a whole frame.
  local armed = run_polls >= 2
  if last_x and f == last_frame + 1 and was_armed then
    check('input', x - last_x, math.min(last_x + 4, 304) - last_x, 'move at frame ' .. f .. ' from x ' .. last_x)
    if x ~= last_x then moves = moves + 1 end
  end
  last_frame, last_x, was_armed = f, x, armed
  if f >= first_frame + 40 then
    check('memory', f > first_frame, true, 'frame rose')
    check('input', moves >= 10, true, 'moves (' .. moves .. ')')
    finish('memory')
    finish('input')
    phase = 'save'
  end
end

-- save: a state in memory, 30 frames, then loaded: frame and square are the saved ones again. Both
-- callbacks run while the emulation thread waits for them, so what they read is the state itself.
local save_step, saved, saved_at = 'ask', nil, nil
local function save_vi()
  if save_step == 'ask' then
    save_step = 'saving'
    savestate.do_memory(nil, 'save', function(result, data)
      check('savestate', result, 0, 'save result')
      saved = {data = data, frame = frame(), x = square_x()}
      saved_at = frame()
      save_step = 'wait'
    end)
  elseif save_step == 'wait' and frame() >= saved_at + 30 then
    save_step = 'loading'
    savestate.do_memory(saved.data, 'load', function(result)
      check('savestate', result, 0, 'load result')
      check('savestate', frame(), saved.frame, 'frame after the load')
      check('savestate', square_x(), saved.x, 'square after the load')
      save_step = 'slot'
    end)
  elseif save_step == 'slot' then
    save_step = 'slot saving'
    savestate.do_slot(1, 'save', function(result)
      check('slot', result, 0, 'slot 1 save result')
      finish('savestate')
      finish('slot')
      save_step = 'done'
      phase = 'movie'
    end)
  end
end

-- action: an action of the script's own with a parameter, invoked with a valid and an invalid value;
-- only the valid one reaches on_press.
local function action_check()
  local words = {}
  local added = action.add({
    path = 'E2E > Echo',
    params = {{key = 'word', name = 'Word', validator = function(v) if v == 'bad' then return 'rejected' end end}},
    on_press = function(args) words[#words + 1] = args.word end,
  })
  check('action', added, true, 'add')
  action.invoke('E2E > Echo', false, true, {word = 'hello'})
  action.invoke('E2E > Echo', false, true, {word = 'bad'})
  check('action', table.concat(words, ','), 'hello', 'pressed')
  check('action', #action.get_params('E2E > Echo'), 1, 'params')
  check('action', action.remove('E2E > Echo')[1], 'E2E>Echo', 'remove')
  finish('action')
end

-- record: the program's own "# Start Movie Recording..." action, invoked with its arguments, records
-- from a savestate while this script sets 60 samples (Start, then right, left and up), and
-- movie.stop ends it at the 61st poll. replay: the movie played back gives each sample's input again,
-- and the square is where it was at that sample while recording.
local RECORD_SAMPLES = 60
local rec = {step = 'ask', asked_at = nil, polls = 0, first = nil, inputs = {}, xs = {}, checked = 0}
local function record_pattern(n)
  if n == 0 then return {start = true} end
  if n < 20 then return {right = true} end
  if n < 45 then return {left = true} end
  if n < 55 then return {up = true} end
  return {}
end
local function movie_active()
  return (pcall(movie.get_filename))
end
local function record_vi()
  if rec.step == 'ask' then
    rec.step = 'starting'
    rec.asked_at = frame()
    action.invoke('Quillon > Movie > # Start Movie Recording...', false, true,
      {path = record_path, start_flag = '1', author = 'e2e', description = ''})
  elseif rec.step == 'starting' and frame() > rec.asked_at + 600 then
    fail('record', 'the recording did not start within 600 frames')
    finish('record')
    rec.step = 'failed'
    action_check()
    line('END')
    out:close()
    phase = 'over'
    os.exit()
  end
end
local function record_input()
  if rec.step ~= 'starting' and rec.step ~= 'recording' then return end
  if not movie_active() then return end
  rec.step = 'recording'
  if rec.polls == RECORD_SAMPLES then
    check('record', movie.stop(), 0, 'movie.stop')
    rec.step = 'stopped'
    phase = 'replay'
    return
  end
  local index = emu.samplecount()
  rec.first = rec.first or index
  local want = record_pattern(rec.polls)
  joypad.set(1, want)
  rec.inputs[index] = want
  rec.xs[index] = square_x()
  rec.polls = rec.polls + 1
end
local replay_asked = false
local function replay_vi()
  if replay_asked then return end
  replay_asked = true
  check('record', movie.play(record_path), 0, 'play the recording')
end
local function replay_input()
  -- Polls between the recording's stop and the playback's start belong to neither.
  if not movie_active() then return end
  local index = emu.samplecount()
  local want = rec.inputs[index]
  if not want then
    fail('record', 'the playback polled sample ' .. index .. ', which was not recorded')
    return
  end
  local got = joypad.get(1)
  for _, button in ipairs({'start', 'right', 'left', 'up'}) do
    check('record', got[button], want[button] == true, button .. ' of sample ' .. index)
  end
  check('record', square_x(), rec.xs[index], 'square x at sample ' .. index)
  rec.checked = rec.checked + 1
end
local function replay_ended()
  check('record', rec.first, 0, 'first recorded sample')
  check('record', rec.polls, RECORD_SAMPLES, 'samples recorded')
  check('record', rec.checked, RECORD_SAMPLES, 'samples played back')
  check('record', rec.xs[0] ~= rec.xs[RECORD_SAMPLES - 1], true, 'the square moved')
end

-- movie: the recording played from here; its samples reach joypad.get, its square ends where the
-- recording's did, and both movie events arrive.
local playing, polls, heard_play, asked = false, 0, false, false
emu.atplaymovie(function()
  if phase == 'movie' then heard_play = true end
  playing = true
end)
emu.atstopmovie(function()
  check('movie', heard_play, true, 'atplaymovie before atstopmovie')
  check('movie', polls >= #recorded, true, 'polls of the playback (' .. polls .. ')')
  check('movie', square_x(), last_x, 'square at the end')
  playing = false
  if phase == 'movie' then
    finish('movie')
    phase = 'record'
    return
  end
  replay_ended()
  finish('record')
  action_check()
  line('END')
  out:close()
  phase = 'over'
  -- The program closes through its main window, as if the user closed it; the script runs on until then.
  os.exit()
end)
local function movie_vi()
  if asked then return end
  asked = true
  check('movie', movie.play(movie_path), 0, 'play')
end

emu.atinput(function(port)
  if port ~= 0 then return end
  if phase == 'run' then
    joypad.set(1, {right = true})
    run_polls = run_polls + 1
  end
  if phase == 'record' then return record_input() end
  if phase == 'replay' then return replay_input() end
  if phase ~= 'movie' or not playing then return end
  polls = polls + 1
  local want = recorded[polls]
  if want then
    local got = joypad.get(1)
    check('movie', got.right, want[1], 'right of sample ' .. polls)
    check('movie', got.left, want[2], 'left of sample ' .. polls)
  end
end)

emu.atvi(function()
  if phase == 'run' then run_vi()
  elseif phase == 'save' then save_vi()
  elseif phase == 'movie' then movie_vi()
  elseif phase == 'record' then record_vi()
  elseif phase == 'replay' then replay_vi()
  end
end)
