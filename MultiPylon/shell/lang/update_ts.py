#!/usr/bin/env python3
"""Keeps QJChinese.ts, the Chinese texts of the program, in step with the
sources.

Reads the English texts the windows show (every string literal of the window
sources, a file dialog's file types one by one; of the other layers the
message-box texts, the formats of the site panels' lines and the texts
marked SHOWN_TEXT, whatever they look like), keeps the
translations the .ts already has, takes a Chinese text written beside its
English one in the sources ("Goto", "定位"), and writes the .ts back: one
context "MultiPylon", the English text as the key. Texts with printf
conversions are listed in the message "@formats" so that the program can
translate a text built from them. A text that reads otherwise in one place
than elsewhere is marked QT_TRANSLATE_NOOP3("MultiPylon", "OK", "SD card
status") and kept with that note as a message of its own.

  update_ts.py                 update QJChinese.ts beside this script
  update_ts.py --import F.tsv  also take "english<TAB>chinese" lines from F
                               (a text with its note as --missing lists it)
  update_ts.py --missing       list the texts that have no translation yet
"""
import os
import re
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
TS = os.path.join(HERE, "QJChinese.ts")
CONTEXT = "MultiPylon"

# Window sources: every literal is a candidate.
WINDOW_DIRS = ["MultiPylon/shell", "MultiPylon/ui", "MultiPylon/site/ui", "MultiPylon/devlink/ui",
               "MultiPylon/serial/ui", "MultiPylon/security/ui", "MultiPylon/automation/ui",
               "MultiPylon/RmtServer/ui", "DataPane/ui", "DrvShared/ui", "OptionPane/ui",
               # the settings window of the serial-number generators shipped for the demo
               "testing/sngen"]
# Other layers: the texts of message boxes, the formats of the lines a site
# panel shows (the panel translates them; the log keeps them English) and the
# texts marked SHOWN_TEXT("...").
BOX_DIRS = ["common", "MultiPylon/project", "MultiPylon/devlink", "MultiPylon/site", "MultiPylon/serial",
            "MultiPylon/security", "MultiPylon/automation", "MultiPylon/RmtServer", "DataPane", "DrvShared",
            "OptionPane", "sngen/SnPlugQrw", "sngen/SnPlugZv"]
BOX_CALL = re.compile(r"MsgBox|MessageBox|m_box\(|Box\(")
PANEL_PRINT = re.compile(r'(?:m_host\s*\.|pDlg\s*->)\s*Print\(\s*\w+\s*,\s*"((?:[^"\\\n]|\\.)*)"')
MARKED = re.compile(r'SHOWN_TEXT\(\s*"((?:[^"\\\n]|\\.)*)"\s*\)')
NOTED = re.compile(r'QT_TRANSLATE_NOOP3\(\s*"[^"]*"\s*,\s*"((?:[^"\\\n]|\\.)*)"\s*,\s*"((?:[^"\\\n]|\\.)*)"\s*\)')
# Lines whose literals are names, keys or log lines, not shown texts.
NOT_SHOWN = re.compile(r"setObjectName|objectName\(|findChild|PrivateProfile|Profile\(|PrintLog|Log\(|Print\(|"
                       r"DebugPrint|qDebug|qWarning|qCritical|setProperty|property\(|getenv|setenv|#include|"
                       r"static_assert|Q_CLASSINFO|QFile|ifstream|ofstream|fopen|\bIni\b|\bini\.|Section|Key\(|"
                       r"GetValue|SetValue|Attribute|->Get\(|\.Get\(|json|Json\[|\[\"|LoadLibrary|GetProcAddress|"
                       r"dlsym|ReadString|WriteString|startsWith|endsWith|\.compare|strcmp|strncmp")
FILE_LIKE = re.compile(r"\.(xml|ini|so|dll|png|wav|bmp|ares|json|txt|csv|xlsx|pyj|htask|snc|qm|ts|log|html|dat|bin|hex|exe)$",
                       re.I)
# Chinese words: a text with only Chinese punctuation ("Src Operators：") is English.
IDEOGRAPH = re.compile(r"[\u3400-\u9fff]")
CONVERSION = re.compile(r"%(%|[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t|I64|I32|q)?[diouxXeEfgGcsSp])")

# Sources whose literals are never shown: the translation machinery itself
# and the desktop bus calls.
SKIP_FILES = {"CTextTranslator.cpp", "CUiTranslator.cpp", "CPowerHold.cpp"}
# Texts the scan finds that no window shows (names, styles, fonts, keys),
# one a line, written as --missing prints them.
NOT_SHOWN_LIST = os.path.join(HERE, "not_shown.txt")

STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def unescape(s):
    out, i = [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n == "x":
                m = re.match(r"[0-9A-Fa-f]+", s[i + 2:])
                out.append(chr(int(m.group(0), 16)) if m else "x")
                i += 2 + (len(m.group(0)) if m else 0)
                continue
            out.append(simple.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def strip_comments(text):
    # Blank out comments, keeping string literals and line numbers.
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text[i] == '"':
            m = STRING.match(text, i)
            if not m:
                out.append(text[i])
                i += 1
                continue
            out.append(m.group(0))
            i = m.end()
        elif text[i] == "'":
            m = re.match(r"'(\\.|[^'\\])*'", text[i:])
            k = m.end() if m else 1
            out.append(text[i:i + k])
            i += k
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def shown(s):
    if not re.search(r"[A-Za-z]", s) or IDEOGRAPH.search(s):
        return False
    t = s.strip()
    if len(t) < 2 or FILE_LIKE.search(t) or t.startswith(("http", "mailto:", "0x", "%s/", "./", "../", "/")):
        return False
    if " " not in t and ("_" in t or "\\" in t or "::" in t or "=" in t):
        return False
    if " " not in t and "/" in t and ("." in t or t.startswith(("/", "$", "%"))):
        return False  # a path
    if re.fullmatch(r"[a-z][a-z0-9]*", t) and t not in ("ok",):
        return False  # lower-case single words are keys and names
    if re.fullmatch(r"[A-Z0-9]{1,3}", t) and t != "OK":
        return False
    if re.fullmatch(r"[%\w.:\-]*%[\w.]*", t) and " " not in t and not re.search(r"[A-Za-z]{3}", CONVERSION.sub("", t)):
        return False
    return True


def literals(path, window):
    """(english, chinese-or-None) pairs in the order they appear; a text with
    a note is the pair (english, note)."""
    text = strip_comments(open(path, encoding="utf-8", errors="replace").read())
    found = []
    for line in text.split("\n"):
        # Only the format of a panel's line, and only the marked text: the
        # other literals there are values.
        printed = [unescape(m.group(1)) for m in PANEL_PRINT.finditer(line)]
        # A marked text is shown, whatever it looks like ("save_path:").
        marked = [unescape(m.group(1)) for m in MARKED.finditer(line)]
        found.extend((s, None) for s in printed if shown(s))
        found.extend((s, None) for s in marked if re.search(r"[A-Za-z]", s))
        noted = [(unescape(m.group(1)), unescape(m.group(2))) for m in NOTED.finditer(line)]
        found.extend((pair, None) for pair in noted)
        marked += printed + [text for text, _ in noted]
        if marked or (not window and not BOX_CALL.search(line)):
            continue
        if NOT_SHOWN.search(line) and not BOX_CALL.search(line) and "LangText" not in line:
            continue
        # Adjacent literals are one text.
        merged = re.sub(r'"\s+"', "", line)
        items = [(m.start(), m.end(), unescape(m.group(1))) for m in STRING.finditer(merged)]
        for k, (start, end, s) in enumerate(items):
            # The file types of a file dialog are shown one by one.
            if ";;" in s:
                found.extend((f, None) for f in s.split(";;") if shown(f))
                continue
            # A text compared with is a value, not a text shown.
            if not shown(s) or re.search(r"(==|!=)\s*$", merged[:start]) or re.match(r"\s*(==|!=)", merged[end:]):
                continue
            # A Chinese text right after it is its translation, unless a
            # list goes on after that ({"Title", "标签1:", "标签2:"}).
            chinese = None
            if k + 1 < len(items):
                between = merged[end:items[k + 1][0]]
                listed = k + 2 < len(items) and re.fullmatch(r"\s*,\s*", merged[items[k + 1][1]:items[k + 2][0]])
                if re.fullmatch(r"\s*,\s*", between) and IDEOGRAPH.search(items[k + 1][2]) and not listed:
                    chinese = items[k + 1][2]
            found.append((s, chinese))
    return found


def sources():
    seen = {}
    def walk(dirs, window):
        for d in dirs:
            full = os.path.join(ROOT, d)
            if not os.path.isdir(full):
                continue
            for name in sorted(os.listdir(full)):
                if not name.endswith((".cpp", ".h")) or name in SKIP_FILES:
                    continue
                for s, zh in literals(os.path.join(full, name), window):
                    if s not in seen or (zh and not seen[s]):
                        seen[s] = zh
    walk(WINDOW_DIRS, True)
    walk(BOX_DIRS, False)
    if os.path.exists(NOT_SHOWN_LIST):
        with open(NOT_SHOWN_LIST, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line:
                    seen.pop(line.encode("latin-1", "backslashreplace").decode("unicode_escape"), None)
    return seen


def read_ts(path):
    known = {}
    if not os.path.exists(path):
        return known
    for m in ET.parse(path).getroot().iter("message"):
        src = m.findtext("source") or ""
        note = m.findtext("comment")
        tr = m.find("translation")
        if src and src != "@formats" and tr is not None and tr.text:
            known[(src, note) if note else src] = tr.text
    return known


def order(key):
    return key if isinstance(key, str) else key[0] + "\x04" + key[1]


def write_ts(path, texts, known):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             '<TS version="2.1" language="zh_CN" sourcelanguage="en">', "<context>",
             "    <name>%s</name>" % CONTEXT]
    formats = [s for s in texts if isinstance(s, str) and known.get(s) and CONVERSION.search(s.replace("%%", ""))]
    def message(key, tr):
        src, note = (key, None) if isinstance(key, str) else key
        attr = "" if tr else ' type="unfinished"'
        lines.extend(["    <message>", "        <source>%s</source>" % escape(src, {'"': "&quot;"})])
        if note:
            lines.append("        <comment>%s</comment>" % escape(note, {'"': "&quot;"}))
        lines.extend(["        <translation%s>%s</translation>" % (attr, escape(tr or "", {'"': "&quot;"})),
                      "    </message>"])
    message("@formats", "\n".join(formats))
    for s in texts:
        message(s, known.get(s))
    lines.extend(["</context>", "</TS>", ""])
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main(argv):
    found = sources()
    known = read_ts(TS)
    for s, zh in found.items():
        if zh and s not in known:
            known[s] = zh
    if "--import" in argv:
        with open(argv[argv.index("--import") + 1], encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if "\t" in line:
                    en, zh = line.split("\t", 1)
                    en = en.encode().decode("unicode_escape").encode("latin-1").decode("utf-8")
                    # A text with its note, as --missing writes it.
                    key = tuple(en.split("\x04", 1)) if "\x04" in en else en
                    if zh:
                        known[key] = zh.replace("\\n", "\n")
    # Texts no source has any more stay while they are translated: a window
    # may build them in a way the scan does not see.
    texts = list(found) + sorted((s for s in known if s not in found), key=order)
    if "--missing" in argv:
        for s in texts:
            if not known.get(s):
                print(order(s).encode("unicode_escape").decode("ascii"))
        return 0
    write_ts(TS, texts, known)
    done = sum(1 for s in texts if known.get(s))
    print("%s: %d texts, %d translated" % (os.path.relpath(TS, ROOT), len(texts), done))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
