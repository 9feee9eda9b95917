-- world: ten rooms in a ring. Every entry replaces the main text with the room's
-- description, lists the room's five exits and counts the turn; 10,000 turns, each
-- choosing exit (turn - 1) % 5.
local rooms = {}
for n = 0, 9 do
  local exits = {}
  for k = 1, 5 do
    local t = (n + k) % 10
    exits[k] = {"Go to room " .. t, t}
  end
  rooms[n] = {"You are in room " .. n .. ". Exits lead on.", exits}
end
local main, acts = "", {}
local function enter(n, turn)
  local room = rooms[n]
  main = room[1]
  acts = {}
  for k = 1, 5 do acts[k] = room[2][k] end
  main = main .. "\r\nTurn " .. turn
end
enter(0, 0)
for turn = 1, 10000 do
  enter(acts[((turn - 1) % 5) + 1][2], turn)
end
print(main)
