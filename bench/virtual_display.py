"""A private X server (Xvfb) with a small window manager (openbox) for the window benchmarks.

    with VirtualDisplay() as display:
        env["DISPLAY"] = display.name

Every wait is bounded; both processes end when the block ends, also on an error.
"""

import os
import select
import subprocess
import tempfile
import time


class VirtualDisplayError(RuntimeError):
    pass


class VirtualDisplay:
    def __init__(self, size="1280x900x24", timeout=10.0):
        self.size = size
        self.timeout = timeout
        self.name = None
        self._xvfb = None
        self._wm = None
        self._wm_log = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        # Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
        read_end, write_end = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        number = self._read_display_number(read_end)
        self.name = ":" + number
        self._wm_log = tempfile.TemporaryFile()
        env = dict(os.environ, DISPLAY=self.name)
        self._wm = subprocess.Popen(["openbox"], env=env, stdout=self._wm_log, stderr=subprocess.STDOUT)
        self._wait_for_window_manager(env)

    def _read_display_number(self, fd):
        deadline = time.monotonic() + self.timeout
        data = b""
        try:
            while not data.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise VirtualDisplayError("Xvfb did not start within %.0f seconds" % self.timeout)
                ready, _, _ = select.select([fd], [], [], left)
                if not ready:
                    continue
                chunk = os.read(fd, 64)
                if not chunk:
                    raise VirtualDisplayError("Xvfb ended before it accepted clients")
                data += chunk
        finally:
            os.close(fd)
        return data.decode().strip()

    def _wait_for_window_manager(self, env):
        # Ready when the root window's _NET_SUPPORTING_WM_CHECK names a window that names itself.
        deadline = time.monotonic() + self.timeout
        for _ in range(100):
            if time.monotonic() > deadline:
                break
            if self._wm.poll() is not None:
                raise VirtualDisplayError("the window manager ended before it was ready:\n" + self._wm_output())
            child = self._wm_check(env, ["-root"])
            if child and self._wm_check(env, ["-id", child]) == child:
                return
            time.sleep(0.1)
        raise VirtualDisplayError("the window manager was not ready within %.0f seconds" % self.timeout)

    @staticmethod
    def _wm_check(env, target):
        try:
            out = subprocess.run(["xprop", "-display", env["DISPLAY"]] + target + ["_NET_SUPPORTING_WM_CHECK"],
                                 env=env, capture_output=True, text=True, timeout=2).stdout
        except subprocess.TimeoutExpired:
            return None
        marker = "window id # "
        return out.split(marker, 1)[1].split()[0] if marker in out else None

    def _wm_output(self):
        if not self._wm_log:
            return ""
        self._wm_log.seek(0)
        return self._wm_log.read().decode(errors="replace")[-2000:]

    def close(self):
        for proc in (self._wm, self._xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=5)
        self._wm = self._xvfb = None
        if self._wm_log:
            self._wm_log.close()
            self._wm_log = None
