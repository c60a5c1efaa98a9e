"""The patience of the peers' waits for the program node.

A machine busy with other work (the whole suite at once) may take many times
as long as a quiet one for a step of the node, and a wall-clock deadline tuned
on one machine runs out on the other while the node is still at work. A wait
here allows what a quiet machine needs, plus the longest time any one thread
of the watched processes (the node, and this script itself) waited, runnable,
for a processor since the wait began: time the busy machine took from them.
Where the kernel does not tell that (no schedstat), the wait goes on past its
quiet time while the watched processes still get processor time, up to
STALL_S without it. Never longer than HANG_S, which only a hang reaches.
"""
import os
import time

STALL_S = 60.0
HANG_S = 240.0


def _run_queue_delays(pid, into):
    """Each thread's wait for a processor (ns, the second field of its
    schedstat) by thread id; False when none could be read."""
    try:
        tids = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return False
    any_read = False
    for tid in tids:
        try:
            with open('/proc/%d/task/%s/schedstat' % (pid, tid)) as f:
                into[(pid, tid)] = int(f.read().split()[1])
            any_read = True
        except (OSError, IndexError, ValueError):
            pass
    return any_read


def _processor_ticks(pid):
    """The processor time a process has had (clock ticks), 0 when it is gone."""
    try:
        with open('/proc/%d/stat' % pid, 'rb') as f:
            fields = f.read().rsplit(b')', 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


class Patience:
    """spent() says when a wait that allows quiet_s on a quiet machine has
    given up; it begins when made."""

    def __init__(self, quiet_s, pids=(), hang_s=HANG_S):
        self.quiet_s = quiet_s
        self.hang_s = hang_s
        self.pids = [os.getpid()] + [p for p in pids if p > 0]
        self.start = time.monotonic()
        self.before = {}
        self.by_delay = False
        for pid in self.pids:
            self.by_delay = _run_queue_delays(pid, self.before) or self.by_delay
        self.added_s = 0.0
        self.measured = self.start
        self.ticks = self._ticks()
        self.still = self.start

    def _ticks(self):
        return sum(_processor_ticks(pid) for pid in self.pids)

    def _measure(self, now):
        current = {}
        for pid in self.pids:
            _run_queue_delays(pid, current)
        for key, waited in current.items():
            self.added_s = max(self.added_s, (waited - self.before.get(key, 0)) / 1e9)
        self.measured = now

    def spent(self):
        now = time.monotonic()
        wall = now - self.start
        if wall >= self.hang_s:
            return True
        if self.by_delay:
            # Threads that end take their account along: look now and then,
            # and always before giving up.
            if now - self.measured >= 0.25 or wall >= self.quiet_s + self.added_s:
                self._measure(now)
            return wall >= self.quiet_s + self.added_s
        ticks = self._ticks()
        if ticks != self.ticks:
            self.ticks, self.still = ticks, now
        return wall >= self.quiet_s and now - self.still >= STALL_S

    def account(self):
        """How long the wait took, for a failure's message."""
        return '%.1f s waited, %.1f s allowed quiet, %.1f s added by the busy machine' % (
            time.monotonic() - self.start, self.quiet_s, self.added_s)
