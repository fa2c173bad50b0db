#!/usr/bin/python3
"""The page's texts: the window's Chinese with the English of i18n/loadpanel_en.ts, and none left untranslated.

    check_page_texts.py SOURCE_DIR
"""
import re
import sys
import xml.etree.ElementTree as ET

root = sys.argv[1]
script = open(f'{root}/web/page/app.js', encoding='utf-8').read()
html = open(f'{root}/web/page/index.html', encoding='utf-8').read()


def table(name):
    block = re.search(r'const ' + name + r' = \{(.*?)\n\};', script, re.S).group(1)
    pairs = re.findall(r"^\s*'((?:[^'\\]|\\.)*)': '((?:[^'\\]|\\.)*)',", block, re.M)
    assert pairs, f'{name} is empty'
    return {zh.replace("\\'", "'"): en.replace("\\'", "'") for zh, en in pairs}


window_texts, page_texts = table('WINDOW_TEXTS'), table('PAGE_TEXTS')
translations = {}
for message in ET.parse(f'{root}/i18n/loadpanel_en.ts').getroot().iter('message'):
    source, translation = message.findtext('source'), message.findtext('translation')
    translations.setdefault(source, set()).add(translation)

faults = []
for zh, en in window_texts.items():
    if zh not in translations:
        faults.append(f'WINDOW_TEXTS {zh!r} is no text of the window')
    elif en not in translations[zh]:
        faults.append(f'WINDOW_TEXTS {zh!r}: {en!r}, the window says {sorted(translations[zh])}')
for zh in page_texts:
    if zh in translations:
        faults.append(f'PAGE_TEXTS {zh!r} is the window\'s: move it to WINDOW_TEXTS with {sorted(translations[zh])}')

# Every Chinese text the page shows has its English.
known = set(window_texts) | set(page_texts)
used = set(re.findall(r'data-t="([^"]*)"', html))
used |= set(re.findall(r"tr\('((?:[^'\\]|\\.)*)'\)", script))
for name in ('STOP_REASONS', 'EVENT_WORDS', 'FILE_KINDS', 'PROGRAM_ENDS'):
    block = re.search(r'const ' + name + r' = \{(.*?)\};', script, re.S).group(1)
    used |= set(re.findall(r":\s*'([^']*)'", block))
used |= set(re.findall(r"\['([^'\]]*[\u4e00-\u9fff][^']*)',", script))  # the summary's captions
used |= set(re.findall(r"caption: '([^']*)'", script))
used |= set(re.findall(r"showLink\('([^']*)'\)", script))
for zh in sorted(used - known):
    if re.search(r'[\u4e00-\u9fff]', zh):
        faults.append(f'{zh!r} is shown but has no English')

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
