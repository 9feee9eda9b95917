-- 10,000 turns through a ring of 10 locations: each entry replaces the main text with the
-- location's description and the action list with its five actions.
local locations = {}
for n = 0, 9 do
  local actions = {}
  for k = 1, 5 do actions[k] = {"Go to room " .. ((n + k) % 10), (n + k) % 10} end
  locations[n] = {"You are in room " .. n .. ". Exits lead on.", actions}
end
local main, acts, cur = "", {}, 0
for turn = 0, 9999 do
  local loc = locations[cur]
  main = loc[1] .. "\r\n"
  acts = {}
  for k = 1, 5 do acts[k] = loc[2][k] end
  cur = acts[(turn % 5) + 1][2]
end
print(cur, #acts, #main)
