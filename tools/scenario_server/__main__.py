# The HTTPS scenario server of the tests (Python standard library only).
#   serve  runs in the foreground
#   start  starts it in the background, writes its pid file, returns once it answers
#   stop   stops the server named by the pid file
# Scenarios live in this folder: files.py (real files), scenarios_*.py (loaded
# automatically; each registers its first path segment with core.route).
import argparse
import glob
import importlib
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import core  # noqa: E402


def load_scenarios():
    importlib.import_module("files")
    for path in sorted(glob.glob(os.path.join(HERE, "scenarios_*.py"))):
        importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def run_serve(args):
    load_scenarios()
    os.makedirs(args.www, exist_ok=True)
    servers = core.serve(args.port, args.www, args.certs)

    def stop(signum, frame):
        core.STOPPING.set()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("serving on 127.0.0.1 ports %s" % ", ".join(
        str(args.port + offset) for offset in core.listener_offsets(args.certs)), flush=True)
    while not core.STOPPING.wait(0.5):
        pass
    for server in servers:
        server.shutdown()
        server.server_close()


def is_our_server(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"scenario_server" in f.read()
    except OSError:
        return False


def read_pid(pid_file):
    try:
        with open(pid_file) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def run_stop(args):
    pid = read_pid(args.pid_file)
    if pid is not None and is_our_server(pid):
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            if not is_our_server(pid):
                break
            time.sleep(0.1)
        else:
            os.kill(pid, signal.SIGKILL)
    if os.path.exists(args.pid_file):
        os.remove(args.pid_file)


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def run_start(args):
    run_stop(args)  # a server left over from an interrupted run
    os.makedirs(os.path.dirname(os.path.abspath(args.pid_file)), exist_ok=True)
    log = open(args.log, "ab")
    command = [sys.executable, HERE, "serve", "--port", str(args.port), "--www", args.www,
               "--certs", args.certs]
    # Its own session and no inherited output: CTest must not wait for it.
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True, close_fds=True)
    with open(args.pid_file, "w") as f:
        f.write("%d\n" % process.pid)
    deadline = time.monotonic() + 20
    ports = [args.port + offset for offset in core.listener_offsets(args.certs)]
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.stderr.write("scenario server exited; see %s\n" % args.log)
            return 1
        if all(accepts(p) for p in ports):
            print("scenario server pid %d on port %d" % (process.pid, args.port))
            return 0
        time.sleep(0.1)
    sys.stderr.write("scenario server did not answer in time; see %s\n" % args.log)
    return 1


def main():
    parser = argparse.ArgumentParser(prog="scenario_server")
    parser.add_argument("command", choices=["serve", "start", "stop"])
    parser.add_argument("--port", type=int)
    parser.add_argument("--www")
    parser.add_argument("--certs")
    parser.add_argument("--pid-file")
    parser.add_argument("--log")
    args = parser.parse_args()
    if args.command == "serve":
        return run_serve(args)
    if args.command == "start":
        return run_start(args)
    return run_stop(args)


if __name__ == "__main__":
    sys.exit(main() or 0)
