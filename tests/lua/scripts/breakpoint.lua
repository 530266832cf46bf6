-- Two breakpoints on the demo's frame loop (main_loop, `jal pad_read`; the fixture sets `loop` and
-- `fires`). Under the pure interpreter each pass calls both, in the order they were added, with the
-- address and opcode, and an error raised by the first changes nothing; under the other engines
-- they stay silent.
local RESULTS = 0x80100000
hits = 0
local order = ''
debugger.add_breakpoint(loop, function(cpu)
  hits = hits + 1
  order = order .. 'a'
  if hits == 1 then
    check(cpu.address & 0xFFFFFFFF, loop, 'address')
    check(cpu.opcode >> 26, 3, 'opcode (jal)')
    local text = debugger.disassemble(cpu)
    check(text:find('jal', 1, true) ~= nil, true, 'disassembly "' .. text .. '"')
  end
  error('ignored')
end)
debugger.add_breakpoint(loop, function() order = order .. 'b' end)
emu.atvi(function()
  if memory.readdword(RESULTS) < 20 then return end
  if fires then
    check(hits >= 19, true, 'hits (' .. hits .. ')')
    check(order == string.rep('ab', hits), true, 'order ' .. order:sub(1, 40))
  else
    check(hits, 0, 'hits')
  end
  done = true
end)
