-- Seeks 10 samples back from sample 60 of the fixture's playback, pausing at the end: atseekcompleted
-- comes exactly once (the fixture keeps pumping after `done` and reads `seeks`), 10 samples back
-- (parked at the poll that asks for the target, so the sample before it may be current).
-- movie.play only queues the start: until atplaymovie comes, the engine is idle and its current sample
-- is still the one the fixture's recording ended at, so a seek asked for then would be refused.
seeks = 0
local asked, playing = nil, false
emu.atplaymovie(function() playing = true end)
emu.atseekcompleted(function()
  seeks = seeks + 1
  local back = asked - movie.get_seek_completion()[1]
  check(back == 10 or back == 11, true, 'samples back at the completion (' .. back .. ')')
  done = true
end)
emu.atvi(function()
  if not playing or asked or emu.samplecount() < 60 then return end
  asked = emu.samplecount()
  local r = movie.begin_seek('-10', true)
  check(r, 0, 'begin_seek')
  if r ~= 0 then done = true end  -- no completion will come: end the run now
end)
check(movie.play(movie_path), 0, 'play')
