#!/usr/bin/python3
"""How far typing goes after a person's key, and how long 1,000 characters
take, on a real desktop: run inside scripts/with-desktop.

    scripts/with-desktop bench/linux_takeover_bench.py [--runs N] [--helper PATH]

For each run, the helper types a long text into the mail composer's body
(tests/apps/gtk3_mail.py) and tests/tools' fake person presses a key part-way.
The composer logs how many characters the body held when the key reached it,
and from which device;
the characters typed after the key are the body's final count less that.
Prints the median and the worst over the runs, for the two typing paths:
inserted text (a focused field) and keys (a text with a line break). Then
times a 1,000-character type_text by each path.
"""
import argparse
import datetime
import json
import os
import statistics
import subprocess
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Helper:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.process.stdout.readline()  # ready
        self.ids = 0

    def call(self, op, args=None):
        self.ids += 1
        self.process.stdin.write(json.dumps({"id": str(self.ids), "op": op,
                                             "args": args or {}}) + "\n")
        while True:
            answer = json.loads(self.process.stdout.readline())
            if answer.get("id") == str(self.ids):
                return answer["result"]

    def act(self, window, action, lease, cleared=()):
        seen = self.call("observe", {"windowId": window})
        expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=60)
        self.ids += 1
        return seen, self.call("act", {
            "envelope": {"runId": "bench", "stepId": "s%d" % self.ids,
                         "idempotencyKey": "bench/s%d" % self.ids, "leaseId": lease,
                         "windowId": window, "observationVersion": seen["observationVersion"],
                         "expiresAt": expires.strftime("%Y-%m-%dT%H:%M:%S.000Z"),
                         "clearedKinds": list(cleared)},
            "action": action})


def node(tree, name):
    stack = [tree]
    while stack:
        n = stack.pop()
        if n.get("name") == name:
            return n
        stack.extend(n.get("children", []))
    return None


def composer(helper, lease, title):
    """Starts the mail composer under the lease with its body focused;
    returns the process (its log still to read) and its window id."""
    mail = subprocess.Popen([os.path.join(root, "tests", "apps", "gtk3_mail.py"),
                             "--title", title], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    mail.stdout.readline()
    windows = []
    for _ in range(100):
        windows = helper.call("list_windows", {"pid": mail.pid})["windows"]
        if windows:
            break
        time.sleep(0.05)
    window = windows[0]["windowId"]
    helper.call("lease", {"op": "acquire", "leaseId": lease})
    seen = helper.call("observe", {"windowId": window})
    helper.act(window, {"type": "focus", "elementId": node(seen["root"], "Message body")["id"]},
               lease)
    return mail, window


def one_run(helper, person, lease, text, cleared):
    mail, window = composer(helper, lease, "Takeover %s" % lease)
    try:
        keys = []
        # The person's keys, not the helper's (its own input devices).
        reader = threading.Thread(target=lambda: keys.extend(
            line for line in mail.stdout
            if line.startswith("key ") and "quillmere-" not in line))
        reader.start()

        def press():
            time.sleep(0.4)
            subprocess.run([person, "key", "Shift_L"], stdout=subprocess.DEVNULL)

        presser = threading.Thread(target=press)
        presser.start()
        _, typed = helper.act(window, {"type": "type_text", "text": text}, lease, cleared)
        presser.join()
        time.sleep(0.3)
        seen = helper.call("observe", {"windowId": window})
        final = len(node(seen["root"], "Message body").get("value", ""))
        mail.terminate()
        reader.join(5)
        if typed["status"] != "interrupted" or not keys:
            return None
        return final - int(keys[0].split()[1])
    finally:
        mail.kill()
        mail.wait()


def timed(helper, lease, text, cleared):
    mail, window = composer(helper, lease, "Timing %s" % lease)
    try:
        threading.Thread(target=lambda: [None for _ in mail.stdout], daemon=True).start()
        started = time.monotonic()
        _, typed = helper.act(window, {"type": "type_text", "text": text}, lease, cleared)
        return typed.get("method"), typed["status"], time.monotonic() - started
    finally:
        mail.kill()
        mail.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--helper", default=os.path.join(root, "build", "quillmere-helper"))
    parser.add_argument("--person", default=os.path.join(root, "build", "fake-person"))
    options = parser.parse_args()
    helper = Helper(options.helper)
    long_text = "All work and no play makes Jack a dull boy. " * 200
    paths = (("inserted", long_text, ()), ("keys", long_text + "\n", ("unknown",)))
    for name, text, cleared in paths:
        after = []
        for run in range(options.runs):
            n = one_run(helper, options.person, "%s-%d" % (name, run), text, cleared)
            if n is not None:
                after.append(n)
        if after:
            print("%-8s characters typed after the person's key: median %g, worst %d (%d runs)"
                  % (name, statistics.median(after), max(after), len(after)))
    thousand = ("x" * 999) + "y"
    for name, text, cleared in (("inserted", thousand, ()), ("keys", thousand + "\n", ("unknown",))):
        method, status, seconds = timed(helper, "time-" + name, text, cleared)
        print("%-8s 1,000 characters: %.2f s (%s, method %s)" % (name, seconds, status, method))


if __name__ == "__main__":
    main()
