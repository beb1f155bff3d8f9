#!/usr/bin/env python3
"""Consistency check of the two built-in language resources.

Usage: check_lang.py [--lang-dir DIR] [--keys FILE] [--skip-without-keys]

Checks that Res/lang/zh-CN.json and Res/lang/en-US.json
  - are UTF-8 without byte-order mark and parse as one JSON object each,
  - hold the same 19 groups in the same order, every text a non-empty string
    (only "imageEdit" has a nested object, "tool"),
  - hold the same 918 keys in the same order,
  - carry the same placeholders (%1, %2 and printf conversions) in both languages.
When the key inventory (keys.tsv: key, zh-CN, en-US, where) is present, the key
set must equal its rows plus the program's own keys (OWN_KEYS, which the inventory
does not list), the groups must follow its group order, and every text it
quotes must equal the resource text. The inventory is looked for in the shared
folder beside the checkout (../shared/lang/keys.tsv) unless --keys names one.

Exit status 0 when everything holds, 1 otherwise; 77 (skipped) with
--skip-without-keys when the inventory is not there.
"""

import argparse
import collections
import json
import os
import re
import sys

GROUP_COUNT = 19
KEY_COUNT = 918
NESTED = {"imageEdit": "tool"}
# Keys of the program that the inventory does not list: the message of a refused plug-in archive, why an installed
# plug-in was not started (and the call it crashed in), the question before a snapshot series replaces files, and the
# words for the causes of a failed translation.
OWN_KEYS = ("setting.plugDornUnknownDigest", "setting.plugDornCrashed", "setting.plugDornCrashedIn",
            "setting.plugDornRefused", "setting.plugDornBroken", "setting.plugDornInitFailed",
            "snapshot.overwriteConfirm", "quick.errNetwork", "quick.errTimeout", "quick.errStatus", "quick.errAnswer",
            "ocr.translateFailed", "ocr.unknownCause")
PLACEHOLDER = re.compile(r"%(?:[12]|l{0,2}[ds])")

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LANG_DIR = os.path.join(HERE, "..", "Res", "lang")
DEFAULT_KEYS = os.path.join(HERE, "..", "..", "shared", "lang", "keys.tsv")
SKIPPED = 77


class Report:
    def __init__(self):
        self.problems = []

    def add(self, text):
        self.problems.append(text)


def load_resource(path, report):
    try:
        with open(path, "rb") as fp:
            raw = fp.read()
    except OSError as e:
        report.add(f"{path}: cannot read ({e})")
        return None
    if raw.startswith(b"\xef\xbb\xbf"):
        report.add(f"{path}: starts with a byte-order mark")
        raw = raw[3:]
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        report.add(f"{path}: not UTF-8 ({e})")
        return None

    def no_duplicates(pairs):
        seen = set()
        for k, _ in pairs:
            if k in seen:
                report.add(f"{path}: duplicate member \"{k}\"")
            seen.add(k)
        return collections.OrderedDict(pairs)

    try:
        data = json.loads(text, object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as e:
        report.add(f"{path}: does not parse ({e})")
        return None
    if not isinstance(data, dict):
        report.add(f"{path}: root is not an object")
        return None
    return data


def flatten(name, data, report):
    """Dotted key -> text, in resource order; reports shape problems."""
    out = collections.OrderedDict()
    for group, members in data.items():
        if not isinstance(members, dict):
            report.add(f"{name}: group \"{group}\" is not an object")
            continue
        for key, value in members.items():
            if isinstance(value, dict) and NESTED.get(group) == key:
                for sub, text in value.items():
                    out[f"{group}.{key}.{sub}"] = text
            else:
                out[f"{group}.{key}"] = value
    for key, text in out.items():
        if not isinstance(text, str):
            report.add(f"{name}: {key} is not a string")
        elif not text.strip():
            report.add(f"{name}: {key} is empty")
    return out


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text)) if isinstance(text, str) else []


def load_inventory(path, report):
    rows = collections.OrderedDict()
    with open(path, encoding="utf-8") as fp:
        lines = fp.read().split("\n")
    for n, line in enumerate(lines[1:], start=2):
        if not line:
            continue
        cells = line.split("\t")
        if len(cells) != 4:
            report.add(f"{path}:{n}: expected 4 columns, found {len(cells)}")
            continue
        key, zh, en, _ = cells
        # The inventory writes a line break as backslash-n.
        rows[key] = (zh.replace("\\n", "\n"), en.replace("\\n", "\n"))
    for key in OWN_KEYS:
        rows.setdefault(key, ("", ""))
    return rows


def check(lang_dir, keys_path):
    report = Report()
    names = ("zh-CN", "en-US")
    data = {n: load_resource(os.path.join(lang_dir, n + ".json"), report) for n in names}
    if any(d is None for d in data.values()):
        return report

    groups = {n: list(d.keys()) for n, d in data.items()}
    for n in names:
        if len(groups[n]) != GROUP_COUNT:
            report.add(f"{n}: {len(groups[n])} groups, expected {GROUP_COUNT}")
    if groups["zh-CN"] != groups["en-US"]:
        report.add(f"group order differs: {groups['zh-CN']} / {groups['en-US']}")

    flat = {n: flatten(n, data[n], report) for n in names}
    for n in names:
        if len(flat[n]) != KEY_COUNT:
            report.add(f"{n}: {len(flat[n])} keys, expected {KEY_COUNT}")
    zh_keys, en_keys = list(flat["zh-CN"]), list(flat["en-US"])
    for key in sorted(set(zh_keys) - set(en_keys)):
        report.add(f"{key}: only in zh-CN")
    for key in sorted(set(en_keys) - set(zh_keys)):
        report.add(f"{key}: only in en-US")
    if set(zh_keys) == set(en_keys) and zh_keys != en_keys:
        first = next(i for i, (a, b) in enumerate(zip(zh_keys, en_keys)) if a != b)
        report.add(f"key order differs from position {first}: {zh_keys[first]} / {en_keys[first]}")

    for key in zh_keys:
        if key in flat["en-US"]:
            pz, pe = placeholders(flat["zh-CN"][key]), placeholders(flat["en-US"][key])
            if pz != pe:
                report.add(f"{key}: placeholders differ, zh-CN {pz}, en-US {pe}")

    if keys_path and os.path.exists(keys_path):
        inventory = load_inventory(keys_path, report)
        inv_groups = list(dict.fromkeys(k.split(".", 1)[0] for k in inventory))
        if inv_groups != groups["zh-CN"]:
            report.add(f"group order differs from the inventory: {inv_groups}")
        for key in sorted(set(inventory) - set(zh_keys)):
            report.add(f"{key}: in the inventory but not in the resources")
        for key in sorted(set(zh_keys) - set(inventory)):
            report.add(f"{key}: in the resources but not in the inventory")
        for key, quoted in inventory.items():
            for n, want in zip(names, quoted):
                have = flat[n].get(key)
                if want and have is not None and have != want:
                    report.add(f"{n}: {key} is {have!r}, the quoted text is {want!r}")
    return report


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--lang-dir", default=DEFAULT_LANG_DIR)
    ap.add_argument("--keys", default=DEFAULT_KEYS)
    ap.add_argument("--skip-without-keys", action="store_true")
    args = ap.parse_args(argv)
    if args.skip_without_keys and not os.path.exists(args.keys):
        print(f"skipped: no key inventory at {os.path.normpath(args.keys)}")
        return SKIPPED
    report = check(os.path.normpath(args.lang_dir), args.keys)
    for p in report.problems:
        print(p)
    if report.problems:
        print(f"FAILED: {len(report.problems)} problem(s)")
        return 1
    print("language resources OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
