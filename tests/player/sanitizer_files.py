"""For tests that run the player as another user: a sanitized build reads its suppression
files from the source tree, which that user may not reach."""
import os
import shutil


def readable_sanitizer_files(folder):
    """Copies of the suppression files in `folder`, readable by anyone, named in the sanitizer
    options that the programs started from here on inherit."""
    os.makedirs(folder, mode=0o755)
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        options = os.environ.get(name)
        if not options:
            continue
        parts = []
        for part in options.split(":"):
            key, _, value = part.partition("=")
            if key == "suppressions" and os.path.isfile(value):
                copy = os.path.join(folder, name.lower() + "-" + os.path.basename(value))
                shutil.copy(value, copy)
                os.chmod(copy, 0o644)
                part = "suppressions=" + copy
            parts.append(part)
        os.environ[name] = ":".join(parts)
