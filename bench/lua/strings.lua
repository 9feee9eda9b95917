local parts = ""
for i = 1, 20000 do parts = parts .. "ab" end
print(#parts)
