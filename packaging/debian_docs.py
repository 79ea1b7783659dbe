#!/usr/bin/env python3
"""Writes the package's changelog.gz and copyright from the project's own files.

changelog.gz: a Debian changelog entry for this version whose items are the
commit subjects of the history (git log), newest first; without a git tree,
one item naming the version.

copyright: machine-readable (DEP-5). The project's own files (GPL-3.0 or
later; the system libraries they link are named in a comment), then every
third-party work the programs carry inside them: the Go modules linked into
the core library and VeerTun (from `go list -deps`, with the licence file in
the module cache), the Go standard library, the header-only nlohmann/json,
and the npm packages whose fonts, flags and icons are compiled into the
window (from package-lock.json).

usage: debian_docs.py --source DIR --out DIR --version V --maintainer M --go GO
                      [--nlohmann-header /usr/include/nlohmann/json.hpp]
"""
import argparse
import email.utils
import gzip
import json
import os
import re
import subprocess
import textwrap
import time
from pathlib import Path

COMMON = {  # licences Debian ships in /usr/share/common-licenses
    "Apache-2.0": "Apache-2.0",
    "GPL-3+": "GPL-3",
    "MPL-2.0": "MPL-2.0",
}

# The project's own notice (the full text is LICENSE in the source tree).
GPL_NOTICE = """\
 This program is free software: you can redistribute it and/or modify
 it under the terms of the GNU General Public License as published by
 the Free Software Foundation, either version 3 of the License, or
 (at your option) any later version.
 .
 This program is distributed in the hope that it will be useful,
 but WITHOUT ANY WARRANTY; without even the implied warranty of
 MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
 GNU General Public License for more details."""

EXPAT = """\
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""


def guess_licence(text):
    t = " ".join(text.split())
    # The GPL's short notice alone (the full text, whose appendix carries the
    # same words, says nothing about "or later" and stays as it is).
    if "GNU General Public License as published by the Free Software Foundation, either " \
       "version 3 of the License, or (at your option) any later version" in t and \
       "TERMS AND CONDITIONS" not in t and "Lesser" not in t and "Affero" not in t:
        return "GPL-3+"
    if "Apache License" in t and "Version 2.0" in t:
        return "Apache-2.0"
    if "Mozilla Public License" in t and "2.0" in t:
        return "MPL-2.0"
    if "SIL OPEN FONT LICENSE" in t.upper():
        return "OFL-1.1"
    if "Permission is hereby granted, free of charge" in t:
        return "Expat"
    if "Permission to use, copy, modify, and/or distribute" in t or \
       "Permission to use, copy, modify, and distribute" in t:
        return "ISC"
    if "Redistribution and use in source and binary forms" in t:
        return "BSD-3-clause" if "Neither the name" in t or "names of its contributors" in t else "BSD-2-clause"
    return None


def licence_file(folder):
    for name in ("LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE", "COPYING", "LICENSE-MIT", "license"):
        p = Path(folder) / name
        if p.is_file():
            return p
    return None


def holders(text, fallback):
    lines = [l.strip() for l in text.splitlines() if re.match(r"\s*(Copyright|\(c\)|©)", l, re.I)]
    lines = [l for l in lines if not re.search(r"notice|license|licence|owner|holders", l, re.I)]
    return lines[:4] or [fallback]


def body(text):
    out = []
    for line in text.strip("\n").splitlines():
        line = line.rstrip().expandtabs()
        out.append(" " + line if line.strip() else " .")
    return "\n".join(out)


def run(cmd, cwd=None, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout


def changelog(args, out):
    src = args.source
    stamp = None
    items = []
    if (Path(src) / ".git").exists():
        try:
            log = run(["git", "log", "--no-merges", "--format=%ct%x1f%s"], cwd=src)
            for n, line in enumerate(log.splitlines()):
                when, subject = line.split("\x1f", 1)
                if n == 0:
                    stamp = int(when)
                items.append(subject)
        except (subprocess.CalledProcessError, OSError):
            items = []
    if not items:
        items = [f"Release {args.version}."]
    if stamp is None:
        stamp = int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))
    text = [f"orvelvpn ({args.version}) unstable; urgency=medium", ""]
    for item in items:
        text += textwrap.wrap(item, width=78, initial_indent="  * ", subsequent_indent="    ",
                              break_on_hyphens=False)
    text += ["", f" -- {args.maintainer}  {email.utils.formatdate(stamp, usegmt=False)}", ""]
    data = "\n".join(text).encode()
    # mtime 0 and no file name: the same history gives the same bytes.
    with open(out / "changelog.gz", "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
            z.write(data)


def go_modules(args):
    env = dict(os.environ, GOFLAGS="-mod=readonly", GOWORK="off", CGO_ENABLED="1")
    fmt = "{{with .Module}}{{if not .Main}}{{.Path}}\t{{.Version}}\t{{.Dir}}{{end}}{{end}}"
    listed = run([args.go, "list", "-deps", "-f", fmt, ".", "./cmd/veertun"],
                 cwd=Path(args.source) / "libcore", env=env)
    mods = {}
    for line in listed.splitlines():
        if line.strip():
            path, version, folder = line.split("\t")
            mods[path] = (version, folder)
    goroot = run([args.go, "env", "GOROOT"]).strip()
    return mods, goroot


def copyright(args, out):
    paras = [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: OrvelVPN\n"
        f"Upstream-Contact: {args.maintainer}",
        "Files: *\n"
        "Copyright: OrvelVPN developers\n"
        "License: GPL-3+\n"
        "Comment: The programs also link these system libraries, each shipped by\n"
        " its own package with its own copyright file: Qt 6 (LGPL-3 or GPL-2+),\n"
        " OpenSSL 3 (Apache-2.0), QtKeychain (BSD-3-clause), QCoro (Expat) and\n"
        " the GNU C and C++ libraries (LGPL-2.1+, GPL-3+ with the GCC Runtime\n"
        " Library Exception).",
    ]
    texts = {}  # licence name -> full text for those not in common-licenses

    def third_party(label, version, folder, fallback_holder):
        lf = licence_file(folder) if folder else None
        if not lf:
            raise SystemExit(f"debian_docs: no licence file for {label} in {folder}")
        text = lf.read_text(errors="replace")
        name = guess_licence(text)
        para = [f"Files: {label}", "Comment: version " + version]
        para.append("Copyright: " + "\n ".join(holders(text, fallback_holder)))
        if name in COMMON:
            para.append(f"License: {name}")
        elif name:
            para.append(f"License: {name}")
            texts.setdefault(name, text)
        else:
            # Not one we recognise: its own text, in full.
            para.append("License: other\n" + body(text))
        paras.append("\n".join(para))

    mods, goroot = go_modules(args)
    for path in sorted(mods):
        version, folder = mods[path]
        third_party(f"go/{path}/*", version, folder, f"The {path} authors")
    goversion = run([args.go, "env", "GOVERSION"]).strip()
    third_party("go/std/*", goversion, goroot, "The Go Authors")

    # nlohmann/json is header-only: compiled into the programs, so listed here.
    header = Path(args.nlohmann_header)
    if not header.is_file():
        raise SystemExit(f"debian_docs: no {header} (nlohmann-json3-dev)")
    head = header.read_text(errors="replace")[:4000]
    version = re.search(r"version (\d+\.\d+\.\d+)", head)
    holder = re.search(r"SPDX-FileCopyrightText: (.+)", head)
    spdx = re.search(r"SPDX-License-Identifier: (\S+)", head)
    if not (version and holder and spdx and spdx.group(1) == "MIT"):
        raise SystemExit(f"debian_docs: cannot read the version and licence of {header}")
    paras.append(f"Files: cxx/nlohmann-json/*\nComment: version {version.group(1)}, header-only\n"
                 f"Copyright: {holder.group(1).strip()}\nLicense: Expat")
    texts.setdefault("Expat", EXPAT)

    lock = json.loads((Path(args.source) / "third_party/npm/package-lock.json").read_text())
    for key, meta in sorted(lock.get("packages", {}).items()):
        if key.count("node_modules/") != 1:
            continue
        name = key.split("node_modules/", 1)[1]
        third_party(f"npm/{name}/*", meta.get("version", "?"),
                    Path(args.source) / "third_party/npm" / key, f"The {name} authors")

    for name in sorted(set(COMMON) & {p.split("License: ")[1].split("\n")[0]
                                      for p in paras if "License: " in p}):
        notice = GPL_NOTICE + "\n .\n" if name == "GPL-3+" else ""
        paras.append(f"License: {name}\n{notice} On Debian systems, the complete text of this licence is in\n"
                     f" /usr/share/common-licenses/{COMMON[name]}.")
    for name, text in sorted(texts.items()):
        paras.append(f"License: {name}\n" + body(text))
    (out / "copyright").write_text("\n\n".join(paras) + "\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--maintainer", required=True)
    p.add_argument("--go", required=True)
    p.add_argument("--nlohmann-header", default="/usr/include/nlohmann/json.hpp")
    args = p.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    changelog(args, out)
    copyright(args, out)


if __name__ == "__main__":
    main()
