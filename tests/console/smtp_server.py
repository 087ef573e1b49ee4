#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the tests of the mails (Debian's python3-aiosmtpd).

usage: smtp_server.py MODE FILE
  accept: takes every mail and appends one JSON line per mail to FILE (envelope, subject decoded, body)
  refuse: answers every RCPT TO with 550, appending {"refused": ...} to FILE
  hang:   takes the connection and never says a word, appending {"connection": n} to FILE
Prints "listening on PORT" once it listens; ends when its parent does (it polls).
"""

import asyncio
import email
import email.header
import email.policy
import json
import os
import socket
import sys
import threading
import time

mode, journal = sys.argv[1], sys.argv[2]
parent = os.getppid()


def note(entry):
    with open(journal, "a") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def wait_for_parent():
    while os.getppid() == parent:
        time.sleep(0.3)
    os._exit(0)


threading.Thread(target=wait_for_parent, daemon=True).start()

if mode == "hang":
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("listening on %d" % server.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = server.accept()
        held.append(connection)
        note({"connection": len(held)})

from aiosmtpd.controller import Controller  # noqa: E402


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "refuse":
            note({"refused": address})
            return "550 5.1.1 recipient refused by the test server"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        note({"from": envelope.mail_from, "to": envelope.rcpt_tos, "subject": str(message["subject"]),
              "body": message.get_content()})
        return "250 Message accepted"


with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
print("listening on %d" % port, flush=True)
while True:
    time.sleep(3600)
