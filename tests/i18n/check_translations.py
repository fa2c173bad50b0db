#!/usr/bin/python3
"""Every operator text of the window program is translated.

1. No Chinese string literal in the window program's sources outside a translation call (tr, translate,
   QT_TR_NOOP, QT_TRANSLATE_NOOP, i18n::Tr, LOADPANEL_TEXT), except the ones i18n/untranslated.txt lists:
   texts that stay Chinese in every language (the workbook, file names, the font).
2. lupdate finds no text that loadpanel_en.ts lacks or leaves unfinished.

usage: check_translations.py SOURCE_DIR LUPDATE TS_FILE DIR...
"""
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

source_dir, lupdate, ts_file = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
dirs = sys.argv[4:]

HAN = re.compile(r'[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]')
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# What may come right before a translated text: the call and, for the ones with a context, that context.
CALL = re.compile(r'(?:\btr|\bTr|QT_TR_NOOP)\(\s*$'
                  r'|(?:translate|QT_TRANSLATE_NOOP|LOADPANEL_TEXT|\bTr)\(\s*"[^"\n]*",\s*$')


def code_only(text):
    """The text with comments blanked out, positions kept."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = len(text) if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = len(text) if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif text[i] == '"':
            m = LITERAL.match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        elif text[i] == "'":
            j = i + 1
            while j < len(text) and text[j] != "'":
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


allowed = set()
for line in (source_dir / 'i18n' / 'untranslated.txt').read_text(encoding='utf-8').splitlines():
    if line.strip() and not line.startswith('#'):
        path, _, literal = line.partition(': ')
        allowed.add((path, literal))

problems = []
sources = []
for d in dirs:
    for path in sorted((source_dir / d).glob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        sources.append(path)
        rel = path.relative_to(source_dir).as_posix()
        code = code_only(path.read_text(encoding='utf-8'))
        for m in LITERAL.finditer(code):
            if not HAN.search(m.group(0)):
                continue
            before = code[:m.start()]
            # Adjacent literals are one text: look before the first of them.
            while True:
                prev = re.search(r'("(?:[^"\\\n]|\\.)*")\s*$', before)
                if not prev:
                    break
                before = before[:prev.start()]
            if CALL.search(before) or (rel, m.group(0)) in allowed:
                continue
            line_no = code.count('\n', 0, m.start()) + 1
            problems.append(f'{rel}:{line_no}: {m.group(0)} is not translated')

with tempfile.TemporaryDirectory() as tmp:
    copy = Path(tmp) / ts_file.name
    shutil.copy(ts_file, copy)
    subprocess.run([lupdate, '-silent', '-no-obsolete', '-locations', 'none', '-tr-function-alias',
                    'translate+=Tr,QT_TRANSLATE_NOOP+=LOADPANEL_TEXT', *map(str, sources), '-ts', str(copy)],
                   check=True)
    updated = copy.read_text(encoding='utf-8')
    for context in re.findall(r'<context>(.*?)</context>', updated, re.S):
        name = re.search(r'<name>(.*?)</name>', context).group(1)
        for source in re.findall(r'<source>(.*?)</source>\s*(?:<comment>.*?</comment>\s*)?'
                                 r'<translation type="unfinished">', context, re.S):
            problems.append(f'{ts_file.name}: "{source}" ({name}) has no English; '
                            'run the update_translations target and translate it')
    if updated != ts_file.read_text(encoding='utf-8') and not problems:
        problems.append(f'{ts_file.name} is not up to date with the sources; run the update_translations target')

print('\n'.join(problems))
sys.exit(1 if problems else 0)
