-- Lua has no regular expressions; its own patterns do the same whole-text test.
local n = 0
for i = 0, 99999 do
  if string.find("abc" .. (i % 10), "^%l+%d*$") then n = n + 1 end
end
print(n)
