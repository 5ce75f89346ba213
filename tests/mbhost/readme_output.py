#!/usr/bin/python3
"""Compares what mbhost printed with an output block of a README:
readme_output.py README NAME ACTUAL. The block is the fenced one after the
line "<!-- output: NAME -->". Times, dates and response times differ from
run to run: both sides have them replaced before the comparison, and runs
of blanks made one."""
import re
import sys


def block(readme, name):
    lines = open(readme, encoding="utf-8").read().split("\n")
    start = lines.index(f"<!-- output: {name} -->")
    fence = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("```"))
    end = next(i for i in range(fence + 1, len(lines)) if lines[i].startswith("```"))
    return lines[fence + 1:end]


def normal(lines):
    out = []
    for line in lines:
        line = re.sub(r"[0-9]{4}-[0-9]{2}-[0-9]{2}[ T]", "DATE ", line)
        line = re.sub(r"[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}([+-][0-9]{2}:[0-9]{2})?", "TIME", line)
        line = re.sub(r"^TIME +[0-9.]+ ", "TIME MS ", line)       # a table row's response time
        line = re.sub(r",[0-9]+\.[0-9]$", ",MS", line)           # a CSV row's
        line = re.sub(r"LastAnswerMs [0-9]+", "LastAnswerMs MS", line)
        # A summary row: behind its skipped and not sent reads and frames sent, the minimum, median, 95th
        # percentile and maximum.
        line = re.sub(r"(% +[0-9]+ +[0-9]+ +[0-9-]+ +)[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+", r"\1MS MS MS MS", line)
        out.append(re.sub(r" +", " ", line).rstrip())
    return out


def main():
    want = normal(block(sys.argv[1], sys.argv[2]))
    got = normal(open(sys.argv[3], encoding="utf-8").read().rstrip("\n").split("\n"))
    if want != got:
        for i in range(max(len(want), len(got))):
            w = want[i] if i < len(want) else "<none>"
            g = got[i] if i < len(got) else "<none>"
            if w != g:
                sys.exit(f"{sys.argv[1]} '{sys.argv[2]}' line {i + 1}:\n  README: {w}\n  mbhost: {g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
