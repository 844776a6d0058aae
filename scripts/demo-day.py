#!/usr/bin/env python3
"""Writes a replay script of one office morning for the demo: invoices copied from an Excel
sheet into the carrier portal in Chrome, mail in Outlook with a reply written, stand-ups in
Teams and a customer call in Zoom, sales orders keyed into SAP, bookkeeping in QuickBooks that
hops between modules, a delivery report in Word and the weekly deck in PowerPoint, with clicks
and typing throughout.
Usage: demo-day.py SEED > day.jsonl"""
import json
import random
import sys

rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
t = 0.0
lines = []
com = {"word": None, "powerpoint": None, "sap": None}


def emit(**entry):
    lines.append(json.dumps({"t": round(t, 2), **entry}))


def focus(title, process):
    emit(focus={"title": title, "process": process})


def set_com(**members):
    com.update(members)
    emit(com=dict(com))


def work(seconds, clicks=3, keys=0):
    global t
    end = t + seconds
    while t < end:
        t += rng.uniform(0.8, 3.0)
        if rng.random() < 0.5 and clicks:
            emit(click={"x": rng.randint(100, 1200), "y": rng.randint(100, 800)})
        if keys:
            emit(keys=rng.randint(3, keys))


def outlook():
    focus("Inbox - clerk@hartley-finch.test - Outlook", "OUTLOOK.EXE")
    work(25, keys=8)
    focus("Sent Items - clerk@hartley-finch.test - Outlook", "OUTLOOK.EXE")
    work(6)
    # A reply: its subject is in the title, and only the time spent writing is recorded.
    focus("RE: Delivery schedule - clerk@hartley-finch.test - Outlook", "OUTLOOK.EXE")
    work(20, keys=12)
    focus("Inbox - clerk@hartley-finch.test - Outlook", "OUTLOOK.EXE")
    work(8)


def invoices(count):
    global t
    for invoice in range(count):
        focus("March - Invoices March.xlsx - Excel", "EXCEL.EXE")
        work(rng.uniform(8, 16))
        t += 1
        emit(clipboard={"text": f"INV-{1000 + invoice}\t{rng.randint(100, 900)}.00\r\n"})
        t += 2
        focus("Carrier portal - Google Chrome", "chrome.exe")
        work(rng.uniform(10, 20), keys=6)


def stand_up(number):
    focus("Ops team | Hartley & Finch | Microsoft Teams", "ms-teams.exe")
    work(10, keys=6)
    focus(f"Freight desk sync {number} Meeting | Microsoft Teams", "ms-teams.exe")
    work(rng.uniform(40, 70), clicks=1)


def zoom_call():
    focus("Zoom Meeting", "Zoom.exe")
    emit(windows=["Zoom Meeting", "Carrier portal - Google Chrome"])
    work(90, clicks=1)
    emit(windows=["Carrier portal - Google Chrome"])
    focus("Carrier portal - Google Chrome", "chrome.exe")
    work(5)


def sales_orders(count):
    focus("SAP Easy Access", "saplogon.exe")
    for _ in range(count):
        set_com(sap={"transaction": "VA01", "system": "PRD", "screen": 4001})
        work(rng.uniform(5, 9), keys=10)
        set_com(sap={"transaction": "VA03", "system": "PRD", "screen": 102})
        work(rng.uniform(4, 6), keys=4)
    set_com(sap=None)


def bookkeeping(switches):
    modules = ["Invoices", "Banking", "Customers", "Reports"]
    for i in range(switches + 1):
        focus(f"Hartley & Finch - QuickBooks Desktop Pro - {modules[i % 4]}", "QBW32.EXE")
        work(rng.uniform(3.5, 6), keys=5)


def report_and_deck():
    global t
    set_com(word="Delivery report.docx")
    focus("Delivery report.docx - Word", "WINWORD.EXE")
    work(20, keys=10)
    focus("Weekly ops.pptx - PowerPoint", "POWERPNT.EXE")
    for slide in (2, 3, 2, 3, 2):
        set_com(powerpoint={"deck": "Weekly ops.pptx", "slide": slide})
        work(rng.uniform(3, 6))
    focus("PowerPoint Slide Show - [Weekly ops.pptx]", "POWERPNT.EXE")
    work(8, clicks=2)
    focus("Delivery report.docx - Word", "WINWORD.EXE")
    work(15, keys=10)


outlook()
for stand_up_number in range(1, 4):
    invoices(3)
    stand_up(stand_up_number)
sales_orders(6)
stand_up(4)
bookkeeping(16)
stand_up(5)
zoom_call()
report_and_deck()
outlook()
t += 2
emit(tray="quit")
print("\n".join(lines))
