s = 0
for i in range(1, 1000001):
    s = (s + i) % 1000
print(s)
