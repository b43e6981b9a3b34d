#!/usr/bin/env python3
"""The launcher's include rule: a layer's folder includes only headers of its own or a lower layer.

Every include of a launcher header names its folder ("foundation/result.h"), so the rule reads straight off
the include lines. The few calls upward that the design makes are listed below with their reason (the
architecture page names them too); a listed exception that no longer occurs is reported as well, so that
the list stays true. Usage: layering.py <src/main>
"""
import os
import re
import sys

# Bottom up; a folder's layer is that of its longest listed prefix. src/main itself (main.cpp, the command
# line) is on top.
LAYERS = ['foundation', 'descriptor', 'network', 'install', 'launch', 'ui/widgets', 'ui/dialogs', 'ui/windows']

ALLOWED = {
    # The fatal box: a critical message shows the error dialog, in the look of the windows.
    ('foundation/logger.cpp', 'ui/dialogs/errordialog.h'): 'fatal box',
    ('foundation/logger.cpp', 'ui/widgets/applicationlook.h'): 'fatal box',
    # A worker under a WorkerController reports through the progress dialog.
    ('foundation/workercontroller.cpp', 'ui/dialogs/progressdialog.h'): 'worker progress',
    # Workers pass the download service's progress callback on.
    ('foundation/abstractworker.h', 'network/downloadmanager.h'): 'download progress',
    # The settings database stores the remembered launch choice, a launch value.
    ('foundation/database.h', 'launch/launchcontroller.h'): 'remembered choice',
    # A descriptor's product-id URL comes from the descriptor service's table.
    ('descriptor/vexofile.cpp', 'network/vexomanager.h'): 'product-id URL',
    # Resolution looks into the installed store for the versions it may use.
    ('network/vexomanager.cpp', 'install/installationmanager.h'): 'installed versions',
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"|^\s*<header>([^<]+)</header>')


def layer(path):
    best = None
    for rank, name in enumerate(LAYERS):
        if path == name or path.startswith(name + '/'):
            if best is None or len(name) > len(LAYERS[best]):
                best = rank
    return len(LAYERS) if best is None else best


def main(root):
    headers = {}
    for folder, _, files in os.walk(root):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), root)
            if name.endswith('.h'):
                headers.setdefault(name, []).append(rel)
    problems = []
    seen = set()
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h', '.ui')):
                continue
            rel = os.path.relpath(os.path.join(folder, name), root)
            here = os.path.dirname(rel)
            with open(os.path.join(root, rel), encoding='utf-8') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1) or m.group(2)
                    if os.path.basename(target) in headers and target not in headers[os.path.basename(target)]:
                        problems.append(f'{rel}:{number}: "{target}" must name its folder '
                                        f'({" or ".join(headers[os.path.basename(target)])})')
                        continue
                    if not os.path.isfile(os.path.join(root, target)):
                        continue  # generated (ui_*.h, builtinroot.h) or another library's header
                    if layer(os.path.dirname(target)) > layer(here):
                        if (rel, target) in ALLOWED:
                            seen.add((rel, target))
                        else:
                            problems.append(f'{rel}:{number}: includes "{target}" of a higher layer')
    for key in ALLOWED:
        if key not in seen:
            problems.append(f'{key[0]}: the listed exception for "{key[1]}" no longer occurs; drop it from the list')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
