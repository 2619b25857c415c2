#!/usr/bin/env python3
"""Runs clang-tidy, with the project's .clang-tidy, over every project source
file the build compiles, and fails on any diagnostic.

    check_tidy.py SOURCE_DIR BUILD_DIR [CLANG_TIDY]

Most of clang-tidy's time goes into matching its checks against the headers a
file includes (Qt, GStreamer, GoogleTest), again for every file. So the files
that the build compiles with the same flags are checked together, as one
translation unit that includes them all, and the headers are matched once for
them. Files that cannot share a unit (two of them define the same name in
their anonymous namespaces) are split apart until they can, down to one file
a unit. The compiler's own warnings are the build's to report (-Werror).
"""

import collections
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import time

PROGRESS_SECONDS = 20


def project_sources(root, build, database):
    """The commands of the project's own sources: not what the build
    generates (moc, resources), nor the fuzz targets, which their own build
    compiles with other flags."""
    chosen = {}
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if (
            not path.startswith(root + os.sep)
            or path.startswith(build + os.sep)
            or path.startswith(os.path.join(root, "fuzz") + os.sep)
            or "_autogen" + os.sep in path
            or not path.endswith(".cpp")
        ):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        chosen[path] = (entry["directory"], arguments)
    return chosen


def flags_without_file(arguments, path):
    """The compiler's flags for a file, without the compiler, the file and
    the output: the same for every file of a target."""
    flags = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-c"):
            skip = argument == "-o"
            continue
        if os.path.normpath(argument) == path or argument.endswith(os.sep + os.path.basename(path)):
            continue
        flags.append(argument)
    return flags


class Progress:
    def __init__(self, total_files, units):
        self.total = total_files
        self.done = 0
        self.failing = 0
        self.started = time.monotonic()
        self.lock = threading.Lock()
        self.stop = threading.Event()
        print(
            f"clang-tidy: {total_files} files in {units} translation units, "
            f"{jobs()} at a time",
            flush=True,
        )
        self.thread = threading.Thread(target=self.report, daemon=True)
        self.thread.start()

    def add(self, files, failing):
        with self.lock:
            self.done += files
            self.failing += failing

    def report(self):
        while not self.stop.wait(PROGRESS_SECONDS):
            with self.lock:
                print(
                    f"clang-tidy: {self.done} of {self.total} files checked, findings in "
                    f"{self.failing} files, {time.monotonic() - self.started:.0f} s",
                    flush=True,
                )

    def close(self):
        self.stop.set()


def jobs():
    return len(os.sched_getaffinity(0))


def header_filter(root, config):
    """The .clang-tidy file's header filter, and the project's .cpp files,
    which a shared unit includes."""
    configured = ""
    with open(config, encoding="utf-8") as stream:
        for line in stream:
            found = re.match(r"^HeaderFilterRegex:\s*'(.*)'\s*$", line)
            if found:
                configured = found.group(1)
    own = "^" + re.escape(root + os.sep) + r".*\.cpp$"
    return own + ("|" + configured if configured else "")


def run_tidy(clang_tidy, config, filters, unit_dir, directory, flags, files, index):
    """clang-tidy over files as one unit; returns (output, could_share)."""
    if len(files) == 1:
        main = files[0]
    else:
        main = os.path.join(unit_dir, f"unit-{index}.cpp")
        with open(main, "w", encoding="utf-8") as unit:
            unit.write("// NOLINTBEGIN(bugprone-suspicious-include)\n")
            unit.writelines(f'#include "{path}"\n' for path in files)
            unit.write("// NOLINTEND(bugprone-suspicious-include)\n")
    command = [
        clang_tidy,
        "--quiet",
        f"--config-file={config}",
        f"--header-filter={filters}",
        main,
        "--",
        *flags,
        # The build reports the compiler's warnings; clang knows more than
        # GCC, whose flags the build has.
        "-Wno-unknown-warning-option",
    ]
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True, check=False)
    output = result.stdout + result.stderr
    could_share = len(files) == 1 or "[clang-diagnostic-error]" not in output
    return output, could_share


def findings(output):
    """Diagnostics only: not the counts of suppressed warnings."""
    lines = [
        line
        for line in output.splitlines()
        if line and not re.match(r"^\d+ warnings?( and \d+ errors?)? generated\.$", line)
        and not line.startswith("Suppressed ")
        and not line.startswith("Use -header-filter")
    ]
    failed = any(re.search(r": (warning|error):", line) for line in lines)
    return failed, lines


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    clang_tidy = sys.argv[3] if len(sys.argv) > 3 else "clang-tidy"
    if shutil.which(clang_tidy) is None:
        print(f"FAIL: {clang_tidy} is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        return 1
    database_path = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database_path):
        print(f"FAIL: {database_path} is missing (CMAKE_EXPORT_COMPILE_COMMANDS makes it)",
              file=sys.stderr)
        return 1
    with open(database_path, encoding="utf-8") as stream:
        sources = project_sources(root, build, json.load(stream))
    if not sources:
        print(f"FAIL: no project sources in {database_path}", file=sys.stderr)
        return 1

    groups = collections.defaultdict(list)
    for path, (directory, arguments) in sorted(sources.items()):
        flags = tuple(flags_without_file(arguments, path))
        groups[(directory, flags)].append(path)

    config = os.path.join(root, ".clang-tidy")
    filters = header_filter(root, config)
    unit_dir = os.path.join(build, "tidy-units")
    os.makedirs(unit_dir, exist_ok=True)
    progress = Progress(len(sources), len(groups))
    reports = []
    counter = iter(range(1_000_000))
    counter_lock = threading.Lock()

    def check(directory, flags, files):
        with counter_lock:
            index = next(counter)
        output, could_share = run_tidy(
            clang_tidy, config, filters, unit_dir, directory, list(flags), files, index)
        if not could_share:
            half = len(files) // 2
            return [(directory, flags, files[:half]), (directory, flags, files[half:])]
        failed, lines = findings(output)
        found = {line.split(":", 1)[0] for line in lines
                 if re.search(r":\d+:\d+: (warning|error):", line)}
        progress.add(len(files), len(found))
        if failed:
            reports.append("\n".join(lines))
        return []

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs()) as pool:
        pending = {pool.submit(check, d, f, files) for (d, f), files in groups.items()}
        while pending:
            done, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                for split in future.result():
                    pending.add(pool.submit(check, *split))
    progress.close()
    shutil.rmtree(unit_dir, ignore_errors=True)

    elapsed = time.monotonic() - progress.started
    if reports:
        print("\n".join(reports), file=sys.stderr)
        print(f"FAIL: clang-tidy reports findings in {progress.failing} files of the "
              f"{len(sources)} it checked ({elapsed:.0f} s)", file=sys.stderr)
        return 1
    print(f"{len(sources)} files clean under clang-tidy ({elapsed:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
