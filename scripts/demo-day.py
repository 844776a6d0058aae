#!/usr/bin/env python3
"""Writes a replay script of one office morning for the demo: invoices copied from Excel
into the carrier portal in Chrome, mail in Outlook, a Teams chat, clicks and typing.
Usage: demo-day.py SEED > day.jsonl"""
import json
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
t = 0.0
lines = []


def emit(**entry):
    lines.append(json.dumps({"t": round(t, 2), **entry}))


def focus(title, process):
    emit(focus={"title": title, "process": process})


def work(seconds, clicks=3, keys=0):
    global t
    end = t + seconds
    while t < end:
        t += rng.uniform(0.8, 3.0)
        if rng.random() < 0.5 and clicks:
            emit(click={"x": rng.randint(100, 1200), "y": rng.randint(100, 800)})
        if keys:
            emit(keys=rng.randint(3, keys))


focus("Inbox - Outlook", "OUTLOOK.EXE")
work(40, keys=8)
for invoice in range(8):
    focus("Invoices March.xlsx - Excel", "EXCEL.EXE")
    work(rng.uniform(8, 20))
    t += 1
    emit(clipboard={"text": f"INV-{1000 + invoice}\t{rng.randint(100, 900)}.00\r\n"})
    t += 2
    focus("Carrier portal - Google Chrome", "chrome.exe")
    work(rng.uniform(10, 25), keys=6)
    if invoice % 3 == 2:
        focus("Chat | Ops team | Microsoft Teams", "ms-teams.exe")
        work(15, keys=10)
focus("Inbox - Outlook", "OUTLOOK.EXE")
work(30, keys=8)
t += 2
emit(tray="quit")
print("\n".join(lines))
