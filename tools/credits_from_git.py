#!/usr/bin/env python3
"""Writes the About box's credit tables from the local git history (no network).

usage: credits_from_git.py <repository> <output .inc>

One contributor per author e-mail: the login is the address's local part (after a "+"
for GitHub's no-reply form), the display name the author name, commits and line counts
from the non-merge commits (numstat), binary files created and deleted counted apart, and
merged pull requests as the merge commits the author made. The project commit total is
every commit reachable from HEAD. Models are credited by "Model-credit: company | model |
version" trailers. Without git or a repository the tables are empty. The output is
written only when it changes, so an unchanged history rebuilds nothing.
"""
import datetime
import os
import subprocess
import sys


def git(repo, *args):
    try:
        return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True).stdout.decode(
            "utf-8", "replace")
    except (OSError, subprocess.CalledProcessError):
        return None


def utc(stamp):
    try:
        t = datetime.datetime.fromisoformat(stamp)
    except ValueError:
        return ""
    return t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def login_of(email, name):
    local = email.split("@", 1)[0] if "@" in email else name
    if "+" in local:
        local = local.split("+", 1)[1]
    return local or name


def cstr(text):
    out = '"'
    for b in text.encode("utf-8"):
        c = chr(b)
        out += c if (c.isalnum() or c in " -_.,:/()@+") and b < 0x80 else "\\%03o" % b
    return out + '"'


def main():
    repo, output = sys.argv[1], sys.argv[2]
    people = {}
    models = {}
    total = 0
    log = git(repo, "log", "--no-merges", "--format=%x00%an%x09%ae%x09%aI%x09%(trailers:key=Model-credit,valueonly,separator=%x1f)",
              "--numstat", "--summary")
    merges = git(repo, "log", "--merges", "--format=%ae%x09%an")
    count = git(repo, "rev-list", "--count", "HEAD")
    if log is not None and count is not None:
        total = int(count.strip() or 0)
        for block in log.split("\0")[1:]:
            lines = block.split("\n")
            head = lines[0].split("\t")
            if len(head) < 3:
                continue
            name, email, stamp = head[0], head[1], utc(head[2])
            credit = head[3] if len(head) > 3 else ""
            p = people.setdefault(email, {"login": login_of(email, name), "name": name, "first": "", "last": "",
                                          "prs": 0, "commits": 0, "added": 0, "deleted": 0, "bin_added": 0,
                                          "bin_deleted": 0})
            p["commits"] += 1
            if stamp and (not p["first"] or stamp < p["first"]):
                p["first"] = stamp
            if stamp and stamp > p["last"]:
                p["last"] = stamp
            binary, created, deleted, added_lines, deleted_lines = set(), set(), set(), 0, 0
            for line in lines[1:]:
                parts = line.split("\t")
                if len(parts) == 3:
                    if parts[0] == "-" and parts[1] == "-":
                        binary.add(parts[2])
                    elif parts[0].isdigit() and parts[1].isdigit():
                        added_lines += int(parts[0])
                        deleted_lines += int(parts[1])
                elif line.startswith(" create mode "):
                    created.add(line.split(" ", 4)[-1])
                elif line.startswith(" delete mode "):
                    deleted.add(line.split(" ", 4)[-1])
            p["added"] += added_lines
            p["deleted"] += deleted_lines
            p["bin_added"] += len(binary & created)
            p["bin_deleted"] += len(binary & deleted)
            for entry in filter(None, credit.strip().split("\x1f")):
                fields = [f.strip() for f in entry.split("|")]
                if len(fields) >= 2:
                    key = (fields[0], fields[1], fields[2] if len(fields) > 2 else "")
                    m = models.setdefault(key, [0, 0, 0])
                    m[0] += 1
                    m[1] += added_lines
                    m[2] += deleted_lines
        for line in (merges or "").splitlines():
            email = line.split("\t", 1)[0]
            if email in people:
                people[email]["prs"] += 1
    rows = []
    for p in sorted(people.values(), key=lambda p: (p["login"], p["name"])):
        rows.append("    Contributor{%s, %s, %s, %s, std::nullopt, %d, %d, %d, %d, %d, %d}," % (
            cstr(p["login"]), cstr(p["first"]), cstr(p["last"]), cstr(p["name"]), p["prs"], p["commits"],
            p["added"], p["deleted"], p["bin_added"], p["bin_deleted"]))
    model_rows = []
    for (company, model, version), (c, a, d) in sorted(models.items(), key=lambda kv: -kv[1][0]):
        model_rows.append("    ModelCredit{%s, %s, %s, %d, %d, %d}," % (cstr(company), cstr(model), cstr(version), c, a, d))
    text = ("// Generated from the local git history when the program is built; not edited by hand.\n"
            "inline constexpr std::array<Contributor, %d> kBuiltContributors{{\n%s\n}};\n"
            "inline constexpr std::array<ModelCredit, %d> kBuiltModels{{\n%s\n}};\n"
            "inline constexpr std::uint64_t kBuiltCommits = %d;\n") % (
                len(rows), "\n".join(rows), len(model_rows), "\n".join(model_rows), total)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
