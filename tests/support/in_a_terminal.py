# in_a_terminal.py LOG PROGRAM ARGS...: runs PROGRAM as the session leader of
# a pseudo-terminal of its own, copying what it writes there into LOG. On
# SIGTERM the terminal goes away (the master side closes), as when a user
# closes a terminal window: the kernel hangs up on the session.
import os, pty, signal, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
out = open(sys.argv[1], "ab", buffering=0)
def hang_up(*_):
    os.close(fd)
    os._exit(0)
signal.signal(signal.SIGTERM, hang_up)
while True:
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    out.write(data)
