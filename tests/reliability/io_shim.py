"""The I/O shim (io_shim.cpp) from the tests' side: the environment that
preloads it, and a call of a run held until the test lets it go on.

A test that must act while a run is at a known point (send a signal, kill
it, look at its folder) holds a call there instead of waiting for a time and
hoping: the run waits for the test, however fast or slow the machine is.
CTest passes the shim's path in TQX_IO_SHIM.
"""

import os
import shutil
import tempfile
import time
import unittest

IO_SHIM = os.environ.get("TQX_IO_SHIM", "")
# Long enough for a sanitized build on a busy machine with two processors;
# only a hung run takes it.
WAIT = 600


def require_shim():
    """Skips the test when the shim was not built (not Linux) or not passed."""
    if not (IO_SHIM and os.path.exists(IO_SHIM)):
        raise unittest.SkipTest("no I/O shim built (TQX_IO_SHIM) on this system")


def shim_environment(log, **settings):
    """The environment that preloads the I/O shim, with its settings
    (hold_at=5 sets TQX_SHIM_HOLD_AT), logging to `log`."""
    env = {"LD_PRELOAD": IO_SHIM, "TQX_SHIM_LOG": log}
    # A sanitized build wants its runtime first; the shim has none.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env.update({f"TQX_SHIM_{key.upper()}": str(value) for key, value in settings.items()})
    return env


def log_lines(log):
    if not os.path.exists(log):
        return []
    with open(log, "rb") as f:
        return f.read().decode("utf-8", "replace").splitlines()


class Hold:
    """One call of a run held by the shim: `env` for the run's environment
    (os.environ and the shim's settings), wait() until the call is reached,
    release() to let it go on. The settings choose the call: naming="big5.TQX"
    holds the rename or link that gives a file that name, path=P and at=N the
    first read of P at or past offset N. Skips `test` without the shim; its
    log and release file are in a folder of their own, removed after `test`."""

    def __init__(self, test, naming=None, path=None, at=None, **settings):
        require_shim()
        self.folder = tempfile.mkdtemp(prefix="tqx_hold_")
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.log = os.path.join(self.folder, "log")
        self.release_path = os.path.join(self.folder, "release")
        if naming is not None:
            settings["hold_naming"] = naming
        if path is not None:
            settings["hold_path"] = path
            settings["hold_at"] = at
        settings["release"] = self.release_path
        self.env = dict(os.environ, **shim_environment(self.log, **settings))

    def wait(self, process):
        """Waits until the run is at the held call; returns the shim's line
        ("held rename FROM TO", "held read OFFSET", ...). Fails when the run
        ended first."""
        deadline = time.monotonic() + WAIT
        while True:
            held = [line for line in log_lines(self.log) if line.startswith("held ")]
            if held:
                return held[0]
            if process.poll() is not None:
                raise AssertionError("the run ended (exit %s) before the held call" % process.returncode)
            if time.monotonic() > deadline:
                raise AssertionError("the run did not reach the held call in %d s" % WAIT)
            time.sleep(0.002)

    def release(self):
        """Lets the held call go on."""
        open(self.release_path, "wb").close()

    def lines(self):
        return log_lines(self.log)
