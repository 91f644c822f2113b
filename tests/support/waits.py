"""Waiting in the tests that run on the real clock (a real window, Wine, the controller bed): each
wait is for a condition, with a generous bound, never a fixed sleep."""

import time


class Failed(Exception):
    """The run did not do what was expected of it."""


def wait_for(what, condition, bound, step=0.1):
    """Polls condition every step seconds until it gives something true, and gives that; fails
    after bound seconds, naming what was waited for."""
    deadline = time.monotonic() + bound
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failed("waited %d s for %s" % (bound, what))
        time.sleep(step)
