#!/usr/bin/env python3
"""Builds the window's resource bundle from the npm packages in third_party/npm.

fontsource ships every weight as three files (latin, latin-ext, vietnamese)
that share one family name. Qt keeps only the last file registered for a
family and weight, so Vietnamese text would lose its glyphs; we therefore
merge the three subsets of each weight into one TrueType file and give it the
family name the QML code uses ("BeVietnamPro", "IBMPlexMono"). Country flags
(1x1) and the icons named on the command line are copied as they are. The
result is a .qrc file for rcc.
"""
import argparse
import os
import shutil
import sys
import tempfile

FONTS = {
    # family used in QML: (npm package, file prefix, weights)
    "BeVietnamPro": ("@fontsource/be-vietnam-pro", "be-vietnam-pro", (400, 500, 600, 700, 800)),
    "IBMPlexMono": ("@fontsource/ibm-plex-mono", "ibm-plex-mono", (400, 600, 700)),
}
SUBSETS = ("latin", "latin-ext", "vietnamese")
WEIGHT_NAMES = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold", 800: "ExtraBold"}
REQUIRED = ("@fontsource/be-vietnam-pro", "@fontsource/ibm-plex-mono", "flag-icons", "lucide-static")


def fail(message):
    sys.stderr.write("bundle_npm_assets: " + message + "\n")
    sys.exit(1)


def merge_font(sources, family, weight, target):
    from fontTools.merge import Merger
    from fontTools.ttLib import TTFont

    with tempfile.TemporaryDirectory() as tmp:
        plain = []
        for i, src in enumerate(sources):
            font = TTFont(src)
            font.flavor = None  # woff2 -> sfnt
            path = os.path.join(tmp, "%d.ttf" % i)
            font.save(path)
            plain.append(path)
        merged = Merger().merge(plain)
    style = WEIGHT_NAMES[weight]
    name = merged["name"]
    for record in list(name.names):
        if record.nameID in (1, 2, 4, 6, 16, 17):
            name.removeNames(nameID=record.nameID)
    name.setName(family, 1, 3, 1, 0x409)
    name.setName("Regular", 2, 3, 1, 0x409)
    name.setName(family + " " + style, 4, 3, 1, 0x409)
    name.setName(family + "-" + style, 6, 3, 1, 0x409)
    name.setName(family, 16, 3, 1, 0x409)
    name.setName(style, 17, 3, 1, 0x409)
    merged["OS/2"].usWeightClass = weight
    merged.save(target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--npm", required=True, help="the folder holding package.json and node_modules")
    parser.add_argument("--out", required=True)
    parser.add_argument("--icons", nargs="*", default=[])
    args = parser.parse_args()

    modules = os.path.join(args.npm, "node_modules")
    missing = [p for p in REQUIRED if not os.path.isfile(os.path.join(modules, p, "package.json"))]
    if missing:
        fail("%s missing from %s - run scripts/setup (it installs them with npm ci)"
             % (", ".join(missing), modules))
    try:
        import fontTools  # noqa: F401
    except ImportError:
        fail("python3-fonttools is not installed - run scripts/setup")

    out = args.out
    if os.path.isdir(out):
        shutil.rmtree(out)
    for sub in ("fonts", "flags", "icons"):
        os.makedirs(os.path.join(out, sub))
    files = []

    for family, (package, prefix, weights) in FONTS.items():
        for weight in weights:
            sources = [os.path.join(modules, package, "files", "%s-%s-%d-normal.woff2" % (prefix, s, weight))
                       for s in SUBSETS]
            for s in sources:
                if not os.path.isfile(s):
                    fail("%s is missing - run scripts/setup" % s)
            rel = "fonts/%s-%d.ttf" % (family, weight)
            merge_font(sources, family, weight, os.path.join(out, rel))
            files.append(rel)

    # Servers carry a two-letter country code; "xx" is the unknown flag.
    flag_dir = os.path.join(modules, "flag-icons", "flags", "1x1")
    for entry in sorted(os.listdir(flag_dir)):
        code, ext = os.path.splitext(entry)
        if ext == ".svg" and len(code) == 2:
            shutil.copyfile(os.path.join(flag_dir, entry), os.path.join(out, "flags", entry))
            files.append("flags/" + entry)

    icon_dir = os.path.join(modules, "lucide-static", "icons")
    for icon in args.icons:
        src = os.path.join(icon_dir, icon + ".svg")
        if not os.path.isfile(src):
            fail("lucide-static has no icon %r" % icon)
        shutil.copyfile(src, os.path.join(out, "icons", icon + ".svg"))
        files.append("icons/%s.svg" % icon)

    with open(os.path.join(out, "npm_assets.qrc"), "w", encoding="utf-8") as qrc:
        qrc.write('<RCC>\n  <qresource prefix="/assets">\n')
        for rel in files:
            qrc.write('    <file>%s</file>\n' % rel)
        qrc.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
