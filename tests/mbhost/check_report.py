#!/usr/bin/python3
"""Checks an mbhost --report page in a real browser, headless Chromium with
its network off: check_report.py REPORT.html JSONLINES [--text TEXT]...

JSONLINES is the --json output of the very run that wrote the page. The page
is loaded from its file with every request to a network refused (a proxy
that does not exist, no name resolves) and its DOM taken after its scripts
ran (--dump-dom). Then:
- the page's script finished (body data-state="drawn") and caught no error
  (#errors is empty), and the browser logged nothing from the page's console;
- the page asked for nothing beyond its own file (Chromium's net log holds
  no request made from it);
- the stations table holds the JSON summary's figures, station by station,
  and the driver's counters its "driver" ones; the ErrCnt table the last
  cycle's counters;
- the plots' data hold the summary's answers and reasons, and every plot
  drew its elements: a bar per histogram bar of the data, a
  rect per reason and time bucket of the failures, a line through every
  bucket of each value (its last point the last cycle's value), a cell per setting and station of a scan, whose
  states are the summary's found, undecoded and late;
- each --text TEXT is shown as text in a table cell, and no element the
  page did not make itself (a <script> or <b> from the wire) is there.
The page must also hold the chart library (Debian's d3.min.js) and the
page's script and style byte for byte. The browser is $MBHOST_BROWSER, else chromium on PATH; --no-sandbox only
for root, who gets no sandbox. Exits 1 naming the first fault."""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], ""

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def all_text(self):
        return self.text + "".join(c.all_text() for c in self.children)

    def find(self, tag=None, **attrs):
        return [n for n in self.walk() if (tag is None or n.tag == tag) and
                all(n.attrs.get(k.replace("_", "-")) == v for k, v in attrs.items())]


class Tree(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {}, None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.at = node.parent

    def handle_data(self, data):
        # Text after a child belongs to the parent; only the order of words matters here.
        self.at.text += data


def fail(message):
    sys.exit(f"check_report: {message}")


def browser():
    found = os.environ.get("MBHOST_BROWSER") or shutil.which("chromium")
    if not found:
        fail("no browser: install chromium (scripts/setup) or name one in MBHOST_BROWSER")
    return found


def load(page):
    """The DOM after the scripts ran, what the console said, the URLs the page asked for."""
    with tempfile.TemporaryDirectory() as profile:
        netlog = os.path.join(profile, "net.json")
        command = [browser(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                   "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                   "--enable-logging=stderr", "--v=0", "--log-net-log=" + netlog, "--dump-dom",
                   "file://" + os.path.abspath(page)]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        done = subprocess.run(command, capture_output=True, text=True, timeout=120, check=False)
        if done.returncode != 0:
            fail(f"{command[0]} exited {done.returncode}: {done.stderr[-2000:]}")
        console = [line for line in done.stderr.splitlines() if ":CONSOLE" in line]
        with open(netlog, encoding="utf-8") as f:
            log = json.load(f)
    starts = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    # The page's own requests carry its file:// origin; the browser's own
    # (update checks, refused by the proxy) do not.
    asked = [e["params"]["url"] for e in log["events"]
             if e["type"] == starts and e.get("params", {}).get("network_isolation_key", "").startswith("file://")]
    tree = Tree()
    tree.feed(done.stdout)
    return tree.root, console, asked


def one_decimal(v):
    return "-" if v is None else "%.1f" % v


def reasons(row):
    parts = []
    for key, prefix in (("failed", ""), ("skipped", "skipped: "), ("not_sent", "not sent: ")):
        counts = row[key]
        text = ", ".join(f"{what} {n}" for what, n in sorted(counts.items()))
        if text:
            parts.append(prefix + text)
    return ", ".join(parts)


def cells(row):
    return {td.attrs.get("data-key"): td.all_text() for td in row.find("td")}


def expect(what, got, wanted):
    if got != wanted:
        fail(f"{what}: the page shows {got!r}, the run's JSON says {wanted!r}")


def check_poll(dom, section, summary, last_cycle):
    rows = dom.find("table", **{"class": "stations", "data_section": section["id"]})[0].find("tr")[1:]
    if len(rows) != len(summary["stations"]):
        fail(f"{len(rows)} station rows, the summary has {len(summary['stations'])}")
    drivers = {(r.attrs["data-link"], r.attrs["data-station"]): cells(r) for r in
               dom.find("table", **{"class": "driver-stations", "data_section": section["id"]})[0].find("tr")[1:]}
    for row, s in zip(rows, summary["stations"]):
        got = cells(row)
        times = s["response_ms"] or {}
        wanted = {"link": s["link"], "station": str(s["station"]), "requests": str(s["requests"]),
                  "answered": str(s["answered"]), "failed": str(sum(s["failed"].values())),
                  "lost_percent": "-" if s["lost_percent"] is None else one_decimal(s["lost_percent"]) + " %",
                  "skipped": str(sum(s["skipped"].values())), "not_sent": str(sum(s["not_sent"].values())),
                  "sent": "-" if s["sent"] is None else str(s["sent"]),
                  "min": one_decimal(times.get("min")), "median": one_decimal(times.get("median")),
                  "p95": one_decimal(times.get("p95")), "max": one_decimal(times.get("max")),
                  "reasons": reasons(s)}
        expect(f"station {s['link']}/{s['station']}", got, wanted)
        driver = drivers[(s["link"], str(s["station"]))]
        for key in ("StTx", "StFail", "StLastMs"):
            expect(f"{key} of {s['link']}/{s['station']}", driver[key], "-" if s["driver"] is None else str(s["driver"][key]))
    for row in dom.find("table", **{"class": "counters", "data_section": section["id"]})[0].find("tr")[1:]:
        got = cells(row)
        link = got.pop("link")
        wanted = last_cycle["counters"][link]
        expect(f"ErrCnt of {link}", got, {k: str(v) for k, v in wanted.items()})
    for station, figures in zip(section["stations"], summary["stations"]):
        # The plots' data are the run's: every answer in a bar, every read without one by its reason.
        expect(f"answers in the histogram of {station['id']}", sum(b[2] for b in station["bars"]), figures["answered"])
        expect(f"answers in the timeline of {station['id']}", sum(o[1] for o in station["outcomes"]),
               figures["answered"])
        by_reason = {}
        for bucket in station["outcomes"]:
            for slot, n in enumerate(bucket[2]):
                by_reason[section["reasons"][slot]] = by_reason.get(section["reasons"][slot], 0) + n
        wanted = {}
        for key, prefix in (("failed", ""), ("skipped", "skipped: "), ("not_sent", "not sent: ")):
            wanted.update({prefix + what: n for what, n in figures[key].items()})
        expect(f"reasons in the timeline of {station['id']}", {k: n for k, n in by_reason.items() if n}, wanted)
        plots = dom.find("svg", data_plot="histogram", data_id=station["id"])
        bars = plots[0].find("rect", **{"class": "bar"}) if plots else []
        expect(f"histogram bars of {station['id']}", len(bars), len(station["bars"]))
        fails = sum(1 for bucket in station["outcomes"] for n in bucket[2] if n > 0)
        plots = dom.find("svg", data_plot="timeline", data_id=station["id"])
        drawn = plots[0].find("rect", **{"class": "fail"}) if plots else []
        expect(f"failure rects of {station['id']}", len(drawn), fails)
        if not bars and not dom.find("p", data_plot="histogram", data_id=station["id"]):
            fail(f"no histogram and no word why for {station['id']}")
    reads = {(r["link"], r["name"]): r for r in last_cycle["tags"]}
    for tag in section["tags"]:
        read = reads[(tag["link"], tag["name"])]
        for series in tag["series"]:
            if read["ok"]:
                expect(f"the last value of {tag['name']} value {series['value']}", series["points"][-1][3],
                       read["values"][series["value"]])
        plot = dom.find("svg", data_plot="values", data_id=tag["id"])
        if not plot:
            fail(f"no plot of {tag['id']}")
        for series in tag["series"]:
            line = plot[0].find("path", **{"class": "last", "data_series": str(series["value"])})
            points = len(re.findall("[ML]", line[0].attrs.get("d", ""))) if line else 0
            expect(f"points of {tag['id']} value {series['value']}", points, len(series["points"]))


def check_scan(dom, section, summary, findings):
    where = lambda o: (o.get("baud"), o.get("parity"), o.get("stop_bits"))
    refused = {where(f) + (f["station"],) for f in findings if f["answer"] == "exception"}
    active = set()
    for setting, row in zip(summary["settings"], section["settings"]):
        active.update(setting["found"] + setting["undecoded"] + setting["late"])
        for station, cell in zip(section["stations"], row["cells"]):
            state = ("exception" if where(setting) + (station,) in refused else
                     "data" if station in setting["found"] else "late" if station in setting["late"] else
                     "undecoded" if station in setting["undecoded"] else "none")
            expect(f"the data of station {station} at {row['name']}", cell[0], state)
    expect("the matrix's stations", set(section["stations"]), active)
    expect("the matrix's settings", len(section["settings"]), len(summary["settings"]))
    plot = dom.find("svg", data_plot="matrix", data_id=section["id"])
    drawn = plot[0].find("rect") if plot else []
    expect("matrix cells", len(drawn), len(section["stations"]) * len(section["settings"]))
    for rect, (name, station, state) in zip(drawn, [(r["name"], s, c[0]) for r in section["settings"]
                                                    for s, c in zip(section["stations"], r["cells"])]):
        expect(f"cell of {station} at {name}", (rect.attrs.get("data-setting"), rect.attrs.get("data-station"),
                                                rect.attrs.get("data-state")), (name, str(station), state))


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    page, jsonl, texts = args[0], args[1], []
    rest = args[2:]
    while rest:
        if rest[0] != "--text" or len(rest) < 2:
            sys.exit(__doc__)
        texts.append(rest[1])
        rest = rest[2:]
    with open(jsonl, encoding="utf-8") as f:
        lines = [json.loads(line) for line in f if line.strip()]
    with open(page, encoding="utf-8") as f:
        source = f.read()
    data_text = re.search(r'<script type="application/json" id="report-data">(.*?)</script>', source, re.S)
    if not data_text:
        fail("no inline data")
    data = json.loads(data_text.group(1))
    # Byte for byte what the build inlines, whichever mbhost (Linux or Windows) wrote the page.
    here = os.path.dirname(os.path.abspath(__file__))
    for asset in (os.path.join(here, "../../tools/mbhost/report/report_page.js"),
                  os.path.join(here, "../../tools/mbhost/report/report_page.css"),
                  "/usr/share/javascript/d3/d3.min.js"):
        with open(asset, encoding="utf-8") as f:
            if f.read() not in source:
                fail(f"the page does not hold {asset} as it is")

    dom, console, asked = load(page)
    body = dom.find("body")[0]
    errors = dom.find("pre", id="errors")
    if not errors or errors[0].all_text().strip():
        fail(f"the page's script caught errors: {errors[0].all_text() if errors else '(no #errors)'}")
    expect("the drawing", body.attrs.get("data-state"), "drawn")
    if console:
        fail(f"the console said: {console}")
    if asked:
        fail(f"the page asked the network for {asked}")
    if len(dom.find("script")) != 3:
        fail(f"{len(dom.find('script'))} script elements, the page has 3 of its own")
    if dom.find("b"):
        fail("a <b> element from the data")

    summaries = [line for line in lines if line["type"] == "summary"]
    cycles = [line for line in lines if line["type"] == "cycle"]
    polls = [s for s in summaries if "command" not in s]
    scans = [s for s in summaries if s.get("command") == "scan"]
    expect("poll sections", len(data["polls"]), len(polls))
    expect("scan sections", len(data["scans"]), len(scans))
    for section, summary in zip(data["polls"], polls):
        check_poll(dom, section, summary, cycles[-1])
    for section, summary in zip(data["scans"], scans):
        check_scan(dom, section, summary, [line for line in lines if line["type"] == "scan"])
    shown = [td.all_text() for td in dom.find("td")]
    for text in texts:
        if not any(text in cell for cell in shown):
            fail(f"{text!r} is shown in no table cell")
    print(f"check_report: {page}: ok, {len(data['polls'])} polls, {len(data['scans'])} scans")


if __name__ == "__main__":
    main()
