#!/usr/bin/env python3
"""Writes the benchmark's 200 small, varied mail messages.

Usage: make_messages.py OUTPUT_FOLDER

The messages are made up here from word lists with a fixed seed, so the
same files come out every time: personal mail, newsletters, notifications,
offers and scams; plain text, HTML and multipart; a few hundred bytes to
about eight kilobytes. None is taken from a real mailbox or corpus.
"""

import os
import random
import sys

SEED = 20261213
COUNT = 200

FIRST = ["Anna", "Ben", "Clara", "David", "Eva", "Felix", "Greta", "Hans", "Ida", "Jonas",
         "Katrin", "Lukas", "Marta", "Nina", "Otto", "Paula", "Quentin", "Rosa", "Stefan", "Tina"]
LAST = ["Berger", "Fischer", "Gruber", "Hofer", "Huber", "Koller", "Lang", "Maier", "Novak",
        "Pichler", "Reiter", "Schmid", "Steiner", "Wagner", "Weber", "Wolf"]
DOMAINS = ["example.org", "example.net", "example.com", "mail.example.at", "uni.example.edu"]
SPAM_DOMAINS = ["best-offers.example", "pharma-deals.example", "win-now.example",
                "crypto-gain.example", "cheap-watches.example"]

HAM_SUBJECTS = ["Minutes of the {0} meeting", "Re: {0} on Thursday", "Photos from the {0}",
                "Question about the {0}", "Your {0} order has shipped", "Agenda for the {0}",
                "Fwd: {0} tickets", "Reminder: {0} tomorrow", "Invoice for the {0}",
                "Weekly {0} newsletter"]
HAM_TOPICS = ["garden club", "project", "budget", "school trip", "choir", "book club",
              "conference", "kitchen renovation", "football training", "release"]
HAM_SENTENCES = [
    "Thank you for sending the documents so quickly.",
    "We agreed to meet again on the first Tuesday of next month.",
    "Please bring the notes from last time and the updated figures.",
    "The train leaves at half past eight, so we should meet at the station.",
    "I attached the draft; comments are welcome until Friday.",
    "The children enjoyed the trip very much and want to go again.",
    "Could you check whether the room is free on Wednesday afternoon?",
    "The new version fixes the crash when saving large files.",
    "Dinner was lovely, thanks again for having us.",
    "The invoice number is 2026-0415, payable within thirty days.",
    "Let me know if the time does not suit you.",
    "The minutes are in the shared folder as usual.",
]
SPAM_SUBJECTS = ["You have WON a prize!!!", "Cheap meds without prescription",
                 "URGENT business proposal", "Make money fast from home",
                 "Your account will be suspended", "Lowest prices on replica watches",
                 "Double your bitcoin in 24 hours", "Lose 20 pounds in 2 weeks",
                 "Re: your invoice (unpaid)", "Dear friend, I need your help"]
SPAM_SENTENCES = [
    "CLICK HERE to claim your FREE gift now!!!",
    "Act now, this offer expires in 24 hours.",
    "100% guaranteed, no risk, money back.",
    "Buy viagra and cialis online at the lowest prices.",
    "I am a barrister and your late relative left 15,000,000 USD.",
    "Please send your bank account details to receive the funds.",
    "Earn $5000 a week working from home, no experience needed.",
    "Your password expires today, verify your account at the link below.",
    "Limited time offer: Rolex replicas at 90% off.",
    "Invest in our crypto program and double your money.",
    "Unsubscribe by replying REMOVE.",
    "This is not spam, you signed up for this list.",
]


def person(rng, domains):
    first = rng.choice(FIRST)
    last = rng.choice(LAST)
    return "%s %s" % (first, last), "%s.%s@%s" % (first.lower(), last.lower(), rng.choice(domains))


def received(rng, host):
    ip = "%d.%d.%d.%d" % (rng.randint(80, 212), rng.randint(1, 254), rng.randint(1, 254),
                          rng.randint(1, 254))
    return ("Received: from %s (%s [%s])\r\n\tby mx.example.org with ESMTP id %X\r\n"
            "\tfor <reader@example.org>; Thu, 10 Dec 2026 %02d:%02d:%02d +0100\r\n"
            % (host, host, ip, rng.getrandbits(40), rng.randint(0, 23), rng.randint(0, 59),
               rng.randint(0, 59)))


def paragraphs(rng, sentences, count):
    out = []
    for _ in range(count):
        out.append(" ".join(rng.choice(sentences) for _ in range(rng.randint(2, 6))))
    return out


def message(rng, index):
    spam = index % 3 == 0
    kind = rng.choice(["plain", "plain", "html", "multipart"])
    if spam:
        name, addr = person(rng, SPAM_DOMAINS)
        subject = rng.choice(SPAM_SUBJECTS)
        body = paragraphs(rng, SPAM_SENTENCES, rng.randint(1, 12))
    else:
        name, addr = person(rng, DOMAINS)
        subject = rng.choice(HAM_SUBJECTS).format(rng.choice(HAM_TOPICS))
        body = paragraphs(rng, HAM_SENTENCES, rng.randint(1, 12))
    host = addr.split("@")[1]
    head = "Return-Path: <%s>\r\n" % addr
    head += received(rng, "mail." + host)
    head += "From: %s <%s>\r\n" % (name, addr)
    head += "To: Reader <reader@example.org>\r\n"
    head += "Subject: %s\r\n" % subject
    head += "Date: Thu, 10 Dec 2026 %02d:%02d:00 +0100\r\n" % (rng.randint(0, 23),
                                                              rng.randint(0, 59))
    head += "Message-ID: <bench-%03d.%X@%s>\r\n" % (index, rng.getrandbits(32), host)
    head += "MIME-Version: 1.0\r\n"
    text = "\r\n\r\n".join(body) + "\r\n"
    html = ("<html><body>" + "".join("<p>%s</p>" % p for p in body) +
            ("<p><a href=\"http://%s/offer\">Click here</a></p>" % host if spam else "") +
            "</body></html>\r\n")
    if kind == "plain":
        head += "Content-Type: text/plain; charset=us-ascii\r\n"
        return head + "\r\n" + text
    if kind == "html":
        head += "Content-Type: text/html; charset=us-ascii\r\n"
        return head + "\r\n" + html
    boundary = "b-%X" % rng.getrandbits(48)
    head += "Content-Type: multipart/alternative; boundary=\"%s\"\r\n" % boundary
    return (head + "\r\nThis is a multi-part message in MIME format.\r\n\r\n"
            "--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s\r\n"
            "--%s\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n%s\r\n--%s--\r\n"
            % (boundary, text, boundary, html, boundary))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(SEED)
    for index in range(COUNT):
        with open(os.path.join(out, "msg-%03d.eml" % index), "w", newline="") as f:
            f.write(message(rng, index))


if __name__ == "__main__":
    main()
