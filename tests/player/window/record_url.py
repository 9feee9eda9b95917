"""Stands in for the user's web browser in the player's tests: appends the address to a file,
and beside it (FILE.env) what it found of the player's own tuning variables in its environment."""
import os
import sys

with open(sys.argv[1], "a") as log:
    log.write(sys.argv[2] + "\n")
with open(sys.argv[1] + ".env", "a") as log:
    tuned = [name for name in ("GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER") if name in os.environ]
    log.write(" ".join(tuned) + "\n")
