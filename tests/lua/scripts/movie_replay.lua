-- Plays the fixture's recording from power-on: movie.play returns 0 with read-only on, atplaymovie
-- comes, each poll of the playback sees the recorded sample in joypad.get, the square stands where
-- it stood at the recording's last sample, and atstopmovie follows. The fixture defines `movie_path`,
-- `recorded` (a list of {right, left}) and `last_x`.
local RESULTS = 0x80100000
local playing, polls, heard_play = false, 0, false
emu.atplaymovie(function() heard_play, playing = true, true end)
emu.atinput(function(port)
  if not playing or port ~= 0 then return end
  polls = polls + 1
  local want = recorded[polls]
  if want then
    local got = joypad.get(1)
    check(got.right, want[1], 'right of sample ' .. polls)
    check(got.left, want[2], 'left of sample ' .. polls)
    if polls == #recorded then check(memory.readdword(RESULTS + 8), last_x, 'x at the last sample') end
  end
end)
emu.atstopmovie(function()
  check(heard_play, true, 'atplaymovie before atstopmovie')
  check(polls >= #recorded, true, 'polls of the playback (' .. polls .. ')')
  playing = false
  done = true
end)
check(movie.play(movie_path), 0, 'play')
check(movie.get_readonly(), true, 'read-only')
