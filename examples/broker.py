#!/usr/bin/env python3
"""A small example broker for quillmere-helper, to copy and grow.

It starts the helper, reads the helper's lines on a thread of its own, hands
each answer to the request waiting for it (matched by id) and each event to
a callback as it arrives, and stops the helper cleanly. Python 3 standard
library only.

    from broker import Broker
    with Broker(["build/quillmere-helper-sim"], on_event=print) as helper:
        helper.wait_ready()
        print(helper.request("hello", {"protocol": 1}))

Run as a script it says hello to the helper at the path given and lists the
windows:  python3 examples/broker.py build/quillmere-helper-sim
scripts/demo plays a whole story with it.
"""

import datetime
import itertools
import json
import queue
import subprocess
import sys
import threading
import time
import traceback

# Events a broker has to act on; the others (ready, screen_locked, ...) only
# reach the callback.
KEPT_EVENTS = ("human_input", "site_changed")


class BrokerError(Exception):
    """The helper has ended, or did not answer in time."""


def envelope(run_id, step_id, lease_id, observation_version, window_id=None,
             cleared=(), seconds=60):
    """The envelope of a guarded step (act, open_app). The idempotency key is
    the step's own: sending the same step again is answered from the helper's
    cache instead of acting twice."""
    expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    fields = {
        "runId": run_id,
        "stepId": step_id,
        "idempotencyKey": "%s/%s" % (run_id, step_id),
        "leaseId": lease_id,
        "expiresAt": expires.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (expires.microsecond // 1000),
        "clearedKinds": list(cleared),
    }
    if observation_version is not None:  # open_app has none
        fields["observationVersion"] = observation_version
    if window_id is not None:
        fields["windowId"] = window_id
    return fields


class Broker:
    def __init__(self, command, on_event=None, stderr=None):
        """command: the helper and its arguments. on_event(event) runs on the
        reader thread for every event, so it must be quick and must not call
        request(). The KEPT_EVENTS also go to self.events, for wait_for_event.
        stderr: where the helper's log goes (default: ours)."""
        self.on_event = on_event
        self.events = queue.Queue()
        self._ids = itertools.count(1)
        # id -> one-slot queue its request() waits on. The caller's threads and
        # the reader thread touch it, always under _lock.
        self._waiting = {}
        self._lock = threading.Lock()
        self._write_lock = threading.Lock()  # one whole line at a time
        self._ready = threading.Event()
        self._ended = False  # under _lock: the helper's output has ended
        self.ready = None  # the ready event, once it came
        self.process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
            text=True, encoding="utf-8", bufsize=1)  # line-buffered both ways
        self._reader = threading.Thread(target=self._read, name="broker.reader", daemon=True)
        self._reader.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def wait_ready(self, timeout=10):
        """The helper's first line is the ready event; returns its data."""
        if not self._ready.wait(timeout):
            raise BrokerError("no ready event within %s s" % timeout)
        if self.ready is None:
            raise BrokerError("the helper ended before its ready event")
        return self.ready["data"]

    def request(self, op, args=None, timeout=30):
        """Sends one request and returns its answer, {"id", "ok": true,
        "result"} or {"id", "ok": false, "error"}. Any thread may call it."""
        request_id = "r%d" % next(self._ids)
        slot = queue.Queue(maxsize=1)
        with self._lock:
            if self._ended:
                raise BrokerError("the helper has ended")
            self._waiting[request_id] = slot
        line = {"id": request_id, "op": op}
        if args is not None:
            line["args"] = args
        try:
            with self._write_lock:
                self.process.stdin.write(json.dumps(line, ensure_ascii=False) + "\n")
                self.process.stdin.flush()
        except (OSError, ValueError):  # a closed pipe
            self._forget(request_id)
            raise BrokerError("the helper has ended") from None
        try:
            answer = slot.get(timeout=timeout)
        except queue.Empty:
            self._forget(request_id)
            raise BrokerError("no answer to %s within %s s" % (op, timeout)) from None
        if answer is None:
            raise BrokerError("the helper ended before answering %s" % op)
        return answer

    def wait_for_event(self, name, timeout, where=lambda event: True):
        """Takes kept events until one called `name` that `where` accepts;
        those taken meanwhile are dropped. None when none comes in time."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                break
            if event.get("event") == name and where(event):
                return event
        return None

    def stop(self, timeout=5):
        """shutdown, then waits for the helper to exit, killing it if it does
        not in time. Returns its exit status (negative: killed by a signal)."""
        if self.process.poll() is None:
            try:
                self.request("shutdown", timeout=timeout)
            except BrokerError:
                pass  # already gone, or stuck: the wait below decides
        try:
            self.process.stdin.close()  # the end of its input ends it too
        except OSError:
            pass
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._reader.join(timeout)
        return self.process.returncode

    def _forget(self, request_id):
        with self._lock:
            self._waiting.pop(request_id, None)

    def _read(self):
        """The reader thread. A line with "event" is an event, any other is an
        answer. It never waits on the broker, so an event is seen while a
        request is still running (human_input arrives before the act's answer)."""
        for text in self.process.stdout:
            try:
                line = json.loads(text)
            except ValueError:
                continue  # the helper writes only JSON; nothing to guess at
            if "event" in line:
                if line["event"] == "ready" and self.ready is None:
                    self.ready = line
                    self._ready.set()
                if line["event"] in KEPT_EVENTS:
                    self.events.put(line)
                if self.on_event is not None:
                    try:
                        self.on_event(line)
                    except Exception:  # a callback's bug must not stop the reading
                        traceback.print_exc()
                continue
            with self._lock:
                slot = self._waiting.pop(line.get("id"), None)
            if slot is not None:  # else its request() gave up waiting
                slot.put(line)
        # Output ended: the helper has exited. Wake every waiting request.
        with self._lock:
            self._ended = True
            waiting, self._waiting = self._waiting, {}
        for slot in waiting.values():
            slot.put(None)
        self._ready.set()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: broker.py PATH-TO-HELPER")
    with Broker([sys.argv[1]], on_event=lambda e: print("event", e["event"])) as helper:
        helper.wait_ready()
        print(helper.request("hello", {"protocol": 1})["result"]["helper"])
        for window in helper.request("list_windows")["result"]["windows"]:
            print(window["windowId"], window["app"].get("name"), repr(window["title"]))
    print("exit status", helper.process.returncode)
