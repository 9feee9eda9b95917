local a, b = {}, {}
for i = 0, 99999 do a[i] = i end
local s = 0
for i = 0, 99999 do s = (s + a[i]) % 1000003 end
for i = 0, 99999 do b["k" .. i] = i end
local t = 0
for i = 0, 99999 do t = (t + b["k" .. i]) % 1000003 end
print(s .. " " .. t)
