#!/usr/bin/env python3
"""Reads one received mail message and prints it as JSON: the decoded headers and every leaf part
(content type, file name, charset, body bytes in base64), as a mail client would see them."""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

headers = {}
for name, value in msg.items():
    headers.setdefault(name.lower(), []).append(str(value))

parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    body = part.get_payload(decode=True) or b""
    parts.append({
        "type": part.get_content_type(),
        "filename": part.get_filename() or "",
        "charset": part.get_content_charset() or "",
        "disposition": part.get_content_disposition() or "",
        "body": base64.b64encode(body).decode("ascii"),
    })

print(json.dumps({
    "headers": headers,
    "structure": msg.get_content_type(),
    "alternative": [p.get_content_type() for p in msg.walk() if p.get_content_type() == "multipart/alternative"],
    "parts": parts,
    "defects": [str(d) for d in msg.defects],
}))
