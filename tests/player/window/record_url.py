"""Stands in for the user's web browser in the player's tests: appends the address to a file."""
import sys

with open(sys.argv[1], "a") as log:
    log.write(sys.argv[2] + "\n")
