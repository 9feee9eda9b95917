import re
p = re.compile(r"[a-z]+\d*")
n = 0
for i in range(100000):
    if p.fullmatch("abc" + str(i % 10)):
        n += 1
print(n)
