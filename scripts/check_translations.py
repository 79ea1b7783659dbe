#!/usr/bin/env python3
"""Fails when a Qt Linguist .ts file still has a text nobody translated.

An entry counts as unfinished when lupdate marked it so (a new or changed
source text) or when its translation is empty. Entries lupdate marked
vanished or obsolete are no longer shown and are ignored.
"""
import sys
import xml.etree.ElementTree as ET


def unfinished(path):
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", default="")
        for message in context.iter("message"):
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "unfinished"
            if kind in ("vanished", "obsolete"):
                continue
            forms = list(translation.iter("numerusform")) if translation is not None else []
            texts = [f.text or "" for f in forms] if forms else [translation.text or "" if translation is not None else ""]
            if kind == "unfinished" or any(not t.strip() for t in texts):
                yield name, message.findtext("source", default="")


def main(paths):
    failed = False
    for path in paths:
        try:
            missing = list(unfinished(path))
        except (OSError, ET.ParseError) as error:
            print(f"{path}: cannot be read: {error}", file=sys.stderr)
            failed = True
            continue
        for context, source in missing:
            print(f"{path}: untranslated in {context}: {source!r}", file=sys.stderr)
        if missing:
            print(f"{path}: {len(missing)} text(s) need a translation "
                  "(cmake --build <dir> --target update_translations, then edit the .ts file)",
                  file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: check_translations.py FILE.ts...", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
