"""What the download's checks share: the list of what was found wrong, read out at the end,
and the values of the build's CMake cache."""

import os
import sys

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def finish(passed):
    """Prints every problem and exits 1, or prints `passed`."""
    for problem in problems:
        print("FAILED: " + problem)
    if problems:
        sys.exit(1)
    print("PASSED: " + passed)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""
