#!/usr/bin/env python3
"""A device model that takes no request: it shrinks the pipe of its standard input to one page and
never reads it, while it writes the answers of a recorded run (the file named by its first
argument) as if it had read their requests. The program speaking to it soon finds that pipe full.
Its process ID goes to the file named by its second argument."""
import fcntl
import os
import sys
import time

F_SETPIPE_SZ = 1031

with open(sys.argv[2], 'w') as pid:
    pid.write(str(os.getpid()))
fcntl.fcntl(0, F_SETPIPE_SZ, 4096)
with open(sys.argv[1]) as answers:
    sys.stdout.write(answers.read())
sys.stdout.flush()
time.sleep(600)
