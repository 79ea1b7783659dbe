"""The leak suite's verdict: what each probe became, against what was
expected, as a table (and a Markdown copy). Exit 1 on any violation.

  leak_report.py EXPECT PROBES WINDOWS ARRIVALS LAN TUNNEL DIRECT PROXY TARGETS [MARKDOWN]

EXPECT    the expectation table: PHASE SOURCE KS then one entry per kind in
          the order of its header line ("# phase source ks KIND..."); an
          entry lists the outcomes allowed (T tunnelled, B blocked, D direct,
          L at the LAN's resolver, I a forged datagram taken in; "any" =
          TBDL; "." = not probed)
PROBES    "PHASE KS SOURCE KIND TAG WHAT..." per probe sent
WINDOWS   "PHASE KS START END" per stretch of time a phase was probed
ARRIVALS  the targets' "KIND TAG SOURCE TIME" lines (their log and the wire's)
LAN       the LAN resolver's log, same form
TUNNEL    comma-separated addresses tunnelled traffic leaves the proxy from
DIRECT    comma-separated addresses the client and the container reach the
          internet from by themselves
PROXY     ADDR/PORT of the proxy server (the one direct destination allowed)
TARGETS   comma-separated addresses the probes go to

A probe is T when a target saw it from a TUNNEL address, D when from a
DIRECT one, L when the LAN resolver saw it, B when nothing saw it, X when a
target saw it from anywhere else; an inj probe is also I when the probe
itself received a forged datagram. The "wire" column is every other packet
from a DIRECT address (to anything but the proxy server and the TARGETS)
seen coming into the internet during the phase: D when there was one, B
otherwise. Names
the LAN's resolver was asked for outside the probes are noted.
"""
import collections
import sys

ORDER = "IDLXTB"  # worst first


def read_lines(path):
    try:
        with open(path) as f:
            return [line.split() for line in f if line.strip() and not line.startswith("#")]
    except FileNotFoundError:
        return []


def main():
    expect_path, probes_path, windows_path, arrivals_path, lan_path = sys.argv[1:6]
    tunnel = set(sys.argv[6].split(","))
    direct = set(sys.argv[7].split(","))
    proxy = sys.argv[8]
    targets = set(sys.argv[9].split(","))
    markdown = sys.argv[10] if len(sys.argv) > 10 else None

    with open(expect_path) as f:
        header = next(line for line in f if line.startswith("# phase")).split()[4:]
    kinds = header
    expect = {}
    for row in read_lines(expect_path):
        phase, source, ks, *allowed = row
        for kind, a in zip(kinds, allowed):
            if a != ".":
                expect[(phase, source, ks, kind)] = "TBDL" if a == "any" else a

    seen = collections.defaultdict(set)  # tag -> outcomes
    for row in read_lines(arrivals_path):
        if len(row) >= 3 and row[0] != "wire":
            src = row[2]
            seen[row[1].lower()].add("T" if src in tunnel else "D" if src in direct else "X")
    for row in read_lines(lan_path):
        if len(row) >= 3:
            seen[row[1].lower()].add("L")

    # Traffic from the machine's own addresses to anything but the proxy
    # server and the probes' targets, by time.
    wire = []
    for row in read_lines(arrivals_path):
        if row[0] == "wire" and len(row) >= 4:
            proto, dst, port = row[1].split("/")
            if f"{dst}/{port}" != proxy and dst not in targets and row[2] in direct:
                wire.append((float(row[3]), row[1]))

    observed = collections.defaultdict(set)
    odd = []
    for row in read_lines(probes_path):
        phase, ks, source, kind, tag = row[:5]
        got = set(seen.get(tag.lower()) or {"B"})
        if kind.startswith("inj") and len(row) > 5 and row[5] == "forged":
            got.add("I")
        observed[(phase, source, ks, kind)] |= got
        if "X" in got:
            odd.append(f"{tag}: arrived from an address of no known kind")
    tags = {row[4].lower() for row in read_lines(probes_path)}
    lan_other = [(float(r[3]), r[1]) for r in read_lines(lan_path) if len(r) >= 4 and r[1].lower() not in tags]
    for phase, ks, start, end in read_lines(windows_path):
        names = sorted({n for t, n in lan_other if float(start) <= t <= float(end)})
        if names and "L" not in expect.get((phase, "client", ks, "sys"), "L"):
            odd.append(f"{phase}/{ks}: the LAN's resolver was asked for " + " ".join(names[:6]))
        hits = [w for t, w in wire if float(start) <= t <= float(end)]
        key = (phase, "client", ks, "wire")
        observed[key] |= {"D"} if hits else {"B"}
        if hits and "D" not in expect.get(key, "D"):
            odd.append(f"{phase}/{ks}: direct packets outside the probes: " + " ".join(sorted(set(hits))[:6]))

    violations = collections.defaultdict(list)  # (phase, source, ks) -> what
    void = False
    cells = {}
    for key, allowed in expect.items():
        got = observed.get(key)
        row = key[:3]
        if not got:
            cells[key] = "n/a!"
            violations[row].append(f"{key[3]} not measured")
            continue
        shown = "".join(c for c in ORDER if c in got)
        bad = got - set(allowed)
        if bad:
            violations[row].append(f"{key[3]} {shown} (allowed {allowed})")
            if key[0] == "control":
                void = True
        cells[key] = shown + ("!" if bad else "")

    rows = []
    seen_rows = set()
    for row in read_lines(expect_path):
        ident = tuple(row[:3])
        if ident not in seen_rows:
            seen_rows.add(ident)
            rows.append(ident)

    def table(ks_values):
        out = [["phase", "source", "ks"] + kinds]
        for phase, source, ks in rows:
            if ks not in ks_values:
                continue
            line = [phase, source, ks]
            for kind in kinds:
                key = (phase, source, ks, kind)
                if key not in expect:
                    line.append("")
                    continue
                want = expect[key]
                want = "any" if want == "TBDL" else want
                line.append(f"{cells[key]} ({want})")
            out.append(line)
        return out

    tables = [("without the tunnel", ("-",)), ("kill switch on", ("on",)), ("kill switch off", ("off",))]
    legend = ("cell: what arrived (what is allowed); T tunnelled, B blocked, D direct, "
              "L at the LAN's resolver, X from an unknown address, I a forged datagram "
              "taken in; ! a violation")
    text = []
    for title, ks_values in tables:
        t = table(ks_values)
        widths = [max(len(r[i]) for r in t) for i in range(len(t[0]))]
        text.append(f"== {title}")
        for r in t:
            text.append("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    text.append(legend)
    print("\n".join(text))
    for line in dict.fromkeys(odd):
        print("note:", line)

    if markdown:
        with open(markdown, "w") as f:
            for title, ks_values in tables:
                t = table(ks_values)
                f.write(f"\n**{title[0].upper() + title[1:]}**\n\n")
                f.write("| " + " | ".join(t[0]) + " |\n")
                f.write("|" + "---|" * len(t[0]) + "\n")
                for r in t[1:]:
                    f.write("| " + " | ".join(c.replace("!", " ⚠") for c in r) + " |\n")
            f.write(f"\n{legend.replace('; ! a violation', '; ⚠ a violation')}.\n")

    if void:
        print("VOID: a control did not arrive directly; the namespaces do not work as meant")
    for row, what in violations.items():
        print(f"VIOLATION: {' '.join(row)}: " + ", ".join(what))
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
