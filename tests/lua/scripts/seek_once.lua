-- Seeks 10 samples back from sample 60 of the fixture's playback, pausing at the end: atseekcompleted
-- comes exactly once (the fixture keeps pumping after `done` and reads `seeks`), 10 samples back
-- (parked at the poll that asks for the target, so the sample before it may be current).
seeks = 0
local asked = nil
emu.atseekcompleted(function()
  seeks = seeks + 1
  local back = asked - movie.get_seek_completion()[1]
  check(back == 10 or back == 11, true, 'samples back at the completion (' .. back .. ')')
  done = true
end)
emu.atvi(function()
  if asked or emu.samplecount() < 60 then return end
  asked = emu.samplecount()
  check(movie.begin_seek('-10', true), 0, 'begin_seek')
end)
check(movie.play(movie_path), 0, 'play')
