# 10,000 turns through a ring of 10 locations: each entry replaces the main text with the
# location's description and the action list with its five actions.
locations = []
for n in range(10):
    desc = "You are in room %d. Exits lead on." % n
    actions = [("Go to room %d" % ((n + k) % 10), (n + k) % 10) for k in range(1, 6)]
    locations.append((desc, actions))
main = ""
acts = []
cur = 0
for turn in range(10000):
    desc, actions = locations[cur]
    main = desc + "\r\n"
    acts = list(actions)
    cur = acts[turn % 5][1]
print(cur, len(acts), len(main))
