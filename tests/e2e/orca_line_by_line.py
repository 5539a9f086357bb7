#!/usr/bin/python3
"""Orca 43 as it is, but for its debug log, which is written out line by
line. Orca buffers that file and writes its last lines only when it ends;
written line by line, it tells a test what Orca has said so far, and the
test can wait for the words it expects instead of guessing how long Orca
takes to speak.

  orca_line_by_line.py ORCA'S OWN ARGUMENTS, among them --debug-file=FILE
"""

import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"
PREFIX = "--debug-file="

debug_file = next((arg[len(PREFIX):] for arg in sys.argv if arg.startswith(PREFIX)), None)
orcas_open = builtins.open


def open_log_line_by_line(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return orcas_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_log_line_by_line
sys.argv[0] = ORCA
runpy.run_path(ORCA, run_name="__main__")
