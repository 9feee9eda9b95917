# world: ten rooms in a ring. Every entry replaces the main text with the room's
# description, lists the room's five exits and counts the turn; 10,000 turns, each
# choosing exit (turn - 1) % 5.
rooms = []
for n in range(10):
    exits = [("Go to room %d" % ((n + k) % 10), (n + k) % 10) for k in range(1, 6)]
    rooms.append(("You are in room %d. Exits lead on." % n, exits))
main = ""
acts = []


def enter(n, turn):
    global main, acts
    desc, exits = rooms[n]
    main = desc
    acts = list(exits)
    main = main + "\r\nTurn %d" % turn


enter(0, 0)
for turn in range(1, 10001):
    enter(acts[(turn - 1) % 5][1], turn)
print(main)
