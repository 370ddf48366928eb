#!/usr/bin/env python3
"""Writes every file of the sample BBS tree (all but README.md).

The tree holds DOS-style text files (CR LF, CR CR LF, attribute-code bytes
0x01) and binary host files, which are awkward to keep by hand, so this
script is where they are defined; its output is committed next to it.
Run it from anywhere after changing it:  python3 sample_bbs/make-sample-files.py

Layout (every path inside is relative, so the tree can be copied anywhere):
  door/    the door's directory, the current directory the host starts it in
  node1/   node 1's directory: xtrn.dat for the sysop
  node2/   node 2's directory: xtrn.dat for an ordinary caller
  ctrl/    the host's control directory: node.dab
  data/    the host's data directory: user/name.dat (and msgs/, which a
           copy of the tree must create: git keeps no empty directory)
"""

import os
import struct

ROOT = os.path.dirname(os.path.abspath(__file__))

A = b"\x01"  # attribute-code introducer


def put(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def lines(items, end=b"\r\n"):
    """Joins text lines, each followed by the given line end."""
    out = b""
    for item in items:
        if isinstance(item, str):
            item = item.encode("cp437")
        assert len(item) + len(end) <= 80, item
        out += item + end
    return out


# --- door/TOLLDOOR.CFG: nine settings, CR CR LF as the door's own editor
# writes them. Everything after a TAB is a remark.
TOLLDOOR_CFG = [
    "1\tOffer $10 codes (1 = yes)",
    "1\tOffer $25 codes (1 = yes)",
    "25\tPercent ZUZI keeps of a $10 call",
    "25\tPercent ZUZI keeps of a $25 call",
    "tolldoor.log\tRevenue log",
    "tolldoor.nfo\tInformation file (menu key I)",
    "badcodes.log\tBad-code log",
    "1\tExtend a subscription that has not expired (1 = yes)",
    "50\t...but only for callers at this level or below",
]

# --- door/TABSTEXT.DAT: the seven screen texts, in the door's order.
# A text is cut at its last printable byte, so the menu prompt ends in an
# attribute code to keep the blank after the question mark.
TABSTEXT = [
    A + b"n" + A + b"h" + A + b"yYour choice? " + A + b"w",
    A + b"h" + A + b"cEnter your 7 character code:" + A + b"w",
    A + b"h" + A + b"wAccess levels for sale:",
    A + b"h" + A + b"rSorry, you are too young for that access level.",
    A + b"h" + A + b"gCode accepted. Thank you for your purchase!",
    "That code is not valid. The attempt has been logged.".encode(),
    "Your new access level is granted. Enjoy the board!".encode(),
]

# --- door/1000zuzi.cfg and 2500zuzi.cfg: the levels for sale.
# Each entry is twelve lines; the MODUSER.DAT lines are passed to the host
# unchanged, and their meaning is the host's. Here as today's host reads
# them: credits, security level, flag sets 1 and 2, exemptions,
# restrictions, minutes, flag sets 3 and 4 (letters are added).
def level_entry(title, min_age, level, flags1, flags2, exempt, credits=0,
                minutes=0, restrict="", flags3="", flags4="", days=30):
    return [
        title,             # shown in the level list
        str(min_age),      # minimum age
        str(credits),      # MODUSER line 1: credits to add
        str(level),        # MODUSER line 2: security level
        flags1,            # MODUSER line 4: flag set 1
        flags2,            # MODUSER line 5: flag set 2
        flags3,            # MODUSER line 10: flag set 3
        flags4,            # MODUSER line 11: flag set 4
        exempt,            # MODUSER line 6: exemptions
        restrict,          # MODUSER line 7: restrictions
        str(minutes),      # MODUSER line 9: minutes to add
        str(days),         # days of access bought
    ]


LEVELS_10 = [
    level_entry("Bronze - 30 days at level 50", 0, 50, "AB", "V", "T",
                minutes=30, days=30),
    level_entry("Bronze Files - 20 days at level 55, more downloads", 0, 55,
                "ABD", "V", "T", credits=500000, days=20),
    level_entry("Bronze Adult - 30 days at level 50, adult areas (21+)", 21,
                50, "ABX", "V", "T", minutes=30, days=30),
]

LEVELS_25 = [
    level_entry("Gold - 90 days at level 60", 0, 60, "ABC", "VW", "T",
                minutes=60, days=90),
    level_entry("Gold Adult - 90 days at level 60, adult areas (21+)", 21,
                60, "ABCX", "VW", "T", minutes=60, days=90),
    level_entry("Platinum - 60 days at level 80 with file credits", 0, 80,
                "ABCD", "VWZ", "TD", credits=2000000, minutes=120, days=60),
]


def level_file(entries):
    out = [str(len(entries))]
    for entry in entries:
        out += entry
    return lines(out)


# --- door/1000zuzi.dat and 2500zuzi.dat: the codes not yet redeemed.
CODES_10 = ["86U5ZLB", "XVSXVCX", "ABF2L99", "LM6U23L", "TCL8NNF", "JDYV2BX",
            "CDG4DPY", "HCZYJZF", "RZM8BM5", "5U72VCE", "ZJ9DAQ9", "MUZUGRN",
            "A9G782W", "RE9KVEV", "N8SDBKU", "3QYEZ98", "JEAB83J", "KUPHBWW",
            "X3ELTKD", "JKJTJHB"]
CODES_25 = ["TGNE7GS", "MBM96JH", "XKYL353", "9P4S9EU", "682E8H3", "TEF788S",
            "96MZ63Y", "FVMJHYZ", "T2J4KLX", "ZXJMNAS", "2XTFZSF", "XX4ENU9",
            "7MKFBJ9", "WCHYSKS", "8J8ECQH", "Z8F9JAK", "E6JXSK3", "N8J9NDS",
            "LDCBNSA", "G9XVGZY"]

# --- door/tolldoor.nfo: shown by menu key I, attribute codes acting.
INFO = [
    A + b"h" + A + b"cHow to buy access to this board" + A + b"n",
    b"",
    A + b"gCall the ZUZI 1-900 line and choose $10 or $25. You are given a",
    A + b"gcode of seven characters. Choose menu key " + A + b"h" + A +
    b"w1" + A + b"n" + A + b"g or " + A + b"h" + A + b"w2" + A + b"n" + A +
    b"g, type",
    A + b"gthe code, then pick one of the access levels you are offered.",
    A + b"gYour new level takes effect when you return to the BBS.",
    b"",
    A + b"h" + A + b"yCalls cost $10 or $25. You must be 18 or older to call." +
    A + b"n",
]


# --- node1/xtrn.dat, node2/xtrn.dat: the host's drop file for the caller
# on that node. 42 + N lines (N = number of external programs, line 32);
# the door keeps only some of them and passes over the rest.
PROGRAMS = ["TOLLDOOR 1-900 Redemption", "Space Traders"]


def xtrn(name, real_name, node, time_left, level, birth, user, expiry_hex):
    out = [
        name,            # 1  caller's name
        real_name,       # 2  real name (passed over)
        "The Sysop",     # 3  sysop's name
        "The Guru",      # 4  chat guru's name
        "../ctrl/",      # 5  control directory, relative to the node dir
        "../data/",      # 6  data directory, relative to the node dir
        "5",             # 7  number of nodes
        str(node),       # 8  this node
        str(time_left),  # 9  seconds left
        "Y",             # 10 terminal: Y colour ANSI, M mono ANSI, N plain
        "24",            # 11 screen rows
        "0",             # 12 (passed over)
        str(level),      # 13 security level
        "0",             # 14 (passed over)
        birth,           # 15 birth date MM/DD/YY
        "M",             # 16 (passed over)
        str(user),       # 17 user number
        "555-555-0100",  # 18 (passed over)
        "0",             # 19 comm port, 0 = local
    ]
    out += ["0"] * 11    # 20-30 (passed over)
    out += [
        "0",             # 31 carrier status word address
        str(len(PROGRAMS)),  # 32 number of external programs, N
    ]
    out += PROGRAMS      # 33 .. 32+N program names
    out += ["0"] * 4     # 33+N .. 36+N (passed over)
    out += [expiry_hex]  # 37+N expiry, hexadecimal seconds since 1970
    out += ["0"] * 5     # 38+N .. 42+N (passed over)
    assert len(out) == 42 + len(PROGRAMS)
    return lines(out)


# --- ctrl/node.dab: 15-byte records, little-endian:
# status, errors, action (bytes), user, connect rate, misc, aux (16-bit),
# then 4 bytes of the host's own.
def node(status, errors=0, action=0, user=0, rate=0, misc=0, aux=0, extra=0):
    return struct.pack("<BBBHHHHI", status, errors, action, user, rate, misc,
                       aux, extra)


NODES = [
    node(3, action=0, user=1),                      # 1 sysop at main menu, local
    node(3, action=8, user=2, rate=28800, aux=1),   # 2 caller in program 1
    node(0),                                        # 3 waiting for call
    node(4, action=1, user=4, rate=14400),          # 4 in use, hidden
    node(5),                                        # 5 offline
]

# --- data/user/name.dat: 25-character names padded with 0x03, CR LF.
USERS = ["THE SYSOP", "JOHN DOE", "", "MARY SMITH"]  # user 3 was deleted


def name_record(name):
    raw = name.encode("cp437")
    assert len(raw) <= 25
    return raw + b"\x03" * (25 - len(raw)) + b"\r\n"


def main():
    put("door/TOLLDOOR.CFG", lines(TOLLDOOR_CFG, b"\r\r\n"))
    put("door/TABSTEXT.DAT", lines(TABSTEXT))
    put("door/1000zuzi.cfg", level_file(LEVELS_10))
    put("door/2500zuzi.cfg", level_file(LEVELS_25))
    put("door/1000zuzi.dat", lines(CODES_10))
    put("door/2500zuzi.dat", lines(CODES_25))
    put("door/tolldoor.nfo", lines(INFO))
    # Sysop: expires 31 Dec 2030. Caller: born 1976, expires 31 Mar 2027.
    put("node1/xtrn.dat", xtrn("THE SYSOP", "Sysop", 1, 14400, 90,
                               "04/12/68", 1, "72bbba80"))
    put("node2/xtrn.dat", xtrn("JOHN DOE", "John Doe", 2, 3600, 20,
                               "06/20/76", 2, "6bac4200"))
    put("ctrl/node.dab", b"".join(NODES))
    put("data/user/name.dat", b"".join(name_record(u) for u in USERS))


if __name__ == "__main__":
    main()
