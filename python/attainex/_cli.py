"""attainex-cli as pip installs it: the compiled program inside the package,
started in place of this process with the same arguments."""

import os
import pathlib
import sys


def main():
    program = pathlib.Path(__file__).with_name("attainex-cli")
    if not os.access(program, os.X_OK):
        sys.exit(f"attainex-cli: the program is missing from the package ({program})")
    os.execv(program, [str(program), *sys.argv[1:]])
