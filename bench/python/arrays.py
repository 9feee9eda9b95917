a = {}
b = {}
for i in range(100000):
    a[i] = i
s = 0
for i in range(100000):
    s = (s + a[i]) % 1000003
for i in range(100000):
    b["k" + str(i)] = i
t = 0
for i in range(100000):
    t = (t + b["k" + str(i)]) % 1000003
print(s, t)
