#!/usr/bin/env python3
"""Checks that the code under src/ includes only in the allowed directions.

The layers, bottom up (DESIGN.md section 1). A folder includes its own files and those of the
layers it lists; nothing includes a layer above itself. tests/, bench/ and fuzz/ may include
anything and are not read.

  util/                           nothing of the project
  platform/ (the interfaces)      util/
  platform/linux/                 util/, platform/ interfaces
  db/                             util/
  tracker/, screenshot/           platform/ interfaces, db/, util/ (not each other)
  encryption/                     util/
  api/                            util/, encryption/
  supabase/                       util/
  sync/                           every layer above it
  state/ (AppState, Config)       every layer above it
  session/                        every layer above it
  commands/                       every layer above it
  shell/                          util/, platform/ interfaces
  app/ (the composition root)     everything

Besides the directions:
  - platform/linux/ is named only by app/ and by platform/linux/ itself;
  - generated headers: build_config.h anywhere, the Wayland protocol headers only in
    platform/linux/;
  - operating-system headers (POSIX, GLib/GIO, X11, Wayland, GTK, WebKit, AppIndicator) only in
    platform/linux/, shell/ and the few wrappers of util/ that platform/ builds on (OS_WRAPPERS);
  - a folder of src/ that is not in the table is an error, so a new one is placed on purpose.

Usage: check_layers.py REPO_ROOT   (exit 0: no finding; 1: findings, one per line)
"""
import os
import re
import sys

BELOW_SYNC = {'util', 'platform', 'db', 'tracker', 'screenshot', 'encryption', 'api', 'supabase'}
ALLOWED = {
    'util': set(),
    'platform': {'util'},
    'platform/linux': {'util', 'platform'},
    'db': {'util'},
    'tracker': {'platform', 'db', 'util'},
    'screenshot': {'platform', 'db', 'util'},
    'encryption': {'util'},
    'api': {'util', 'encryption'},
    'supabase': {'util'},
    'sync': BELOW_SYNC,
    'state': BELOW_SYNC | {'sync'},
    'session': BELOW_SYNC | {'sync', 'state'},
    'commands': BELOW_SYNC | {'sync', 'state', 'session'},
    'shell': {'util', 'platform'},
    'app': None,  # everything
}
# Code that may name the implementations of platform/linux/.
LINUX_USERS = {'app', 'platform/linux'}
GENERATED_ANYWHERE = {'build_config.h'}
PROTOCOL_HEADER = re.compile(r'.*-(client|server)-protocol\.h$')
OS_HEADER = re.compile(
    r'(unistd|fcntl|pthread|pwd|grp|dirent|signal|poll|dlfcn|termios|spawn|syslog|'
    r'sched|semaphore|netdb|ifaddrs)\.h$|^(sys|arpa|netinet|linux|gio|glib|gdk|gtk|webkit2|'
    r'webkit|libayatana-appindicator|X11|wayland-client|wayland-util)[/.-]|^glib\.h$|^glib-')
# The wrappers of util/ over files, threads and random bytes (DESIGN.md section 1).
OS_WRAPPERS = {
    'util/secret_file.cpp', 'util/unique_fd.h', 'util/instance_lock.cpp', 'util/worker_pool.cpp',
    'util/random_bytes.cpp', 'util/background_thread.cpp', 'util/os_error.cpp',
    'util/file_access.cpp', 'util/user_account.cpp',
}
OS_USERS = {'platform/linux', 'shell'}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inc')


def layer_of(rel):
    """The layer of a path relative to src/ ('platform/linux' is a layer of its own)."""
    parts = rel.split('/')
    if parts[0] == 'platform' and len(parts) > 2 and parts[1] == 'linux':
        return 'platform/linux'
    return parts[0] if len(parts) > 1 else ''


def check(root):
    src = os.path.join(root, 'src')
    findings = []
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            layer = layer_of(rel)
            if layer not in ALLOWED:
                findings.append(f'src/{rel}: folder "{layer or "src"}" is in no layer')
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    why = judge(rel, layer, m.group(1), m.group(2), folder, src)
                    if why:
                        findings.append(f'src/{rel}:{number}: {m.group(2)}: {why}')
    return findings


def judge(rel, layer, bracket, header, folder, src):
    if bracket == '<':
        if OS_HEADER.search(header) and layer not in OS_USERS and rel not in OS_WRAPPERS:
            return 'operating-system header outside platform/linux/, shell/ and the util/ wrappers'
        return None
    if '/' not in header:
        if header in GENERATED_ANYWHERE:
            return None
        if PROTOCOL_HEADER.match(header):
            return None if layer == 'platform/linux' else 'Wayland protocol header outside platform/linux/'
        if os.path.exists(os.path.join(folder, header)):
            return None  # a file beside it
        return 'include without a folder (name it from src/)'
    target = layer_of(header)
    if not os.path.exists(os.path.join(src, header)):
        return None  # not a header of src/ (a test's, a generated one in a folder)
    if target == 'platform/linux' and layer not in LINUX_USERS:
        return 'platform/linux/ named outside the composition root'
    if target == layer:
        return None
    allowed = ALLOWED[layer]
    if allowed is None or target in allowed:
        return None
    return f'{layer}/ may not include {target}/'


# Findings the move to these layers has not reached yet, one "path: included header" a line
# (no line numbers, so an edit above an include does not touch the list). The list only
# shrinks: a finding not in it fails, and so does an entry that no longer occurs.
PENDING_FILE = 'tools/layers_pending.txt'


def read_pending(root):
    path = os.path.join(root, PENDING_FILE)
    if not os.path.exists(path):
        return set()
    with open(path, encoding='utf-8') as f:
        return {line.strip() for line in f if line.strip() and not line.startswith('#')}


def pending_key(finding):
    # "src/a/b.cpp:12: header.h: why" -> "src/a/b.cpp: header.h"
    where, _, rest = finding.partition(': ')
    return where.rsplit(':', 1)[0] + ': ' + rest.split(': ', 1)[0]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    findings = check(root)
    pending = read_pending(root)
    new = [line for line in findings if pending_key(line) not in pending]
    stale = sorted(pending - {pending_key(line) for line in findings})
    for line in new:
        print(line)
    for entry in stale:
        print(f'{PENDING_FILE}: "{entry}" no longer occurs: take it off the list')
    if findings and not new:
        print(f'{len(findings)} findings, all listed in {PENDING_FILE}')
    if new or stale:
        print(f'{len(new)} findings against the layers of DESIGN.md section 1, '
              f'{len(stale)} stale entries in {PENDING_FILE}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
