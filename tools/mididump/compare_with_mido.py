#!/usr/bin/python3
"""Checks mididump against python3-mido, event for event (run with Debian's python3).

usage: compare_with_mido.py MIDIDUMP FILE...
"""
import subprocess
import sys

import mido


def mido_events(path):
    tracks = []
    for track in mido.MidiFile(path).tracks:
        now, out = 0, []
        for msg in track:
            now += msg.time
            if msg.type in ("note_on", "note_off"):
                on = msg.type == "note_on" and msg.velocity > 0
                out.append((now, "note_on" if on else "note_off", msg.channel, msg.note))
            elif msg.is_meta:
                out.append((now, "meta", msg.bytes()[1]))
            else:
                out.append((now, "status", msg.bytes()[0] & 0xF0, msg.channel))
        tracks.append(out)
    return tracks


def dump_events(tool, path):
    tracks, out = [], None
    for line in subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout.splitlines():
        if line.startswith("track "):
            out = []
            tracks.append(out)
            continue
        if out is None:
            continue
        f = line.split()
        t = int(f[0])
        fields = dict(x.split("=", 1) for x in f[1:] if "=" in x)
        if f[1] in ("note_on", "note_off"):
            out.append((t, f[1], int(fields["ch"]), int(fields["key"])))
        elif f[1] == "meta":
            out.append((t, "meta", int(fields["type"], 16)))
        else:
            out.append((t, "status", int(fields["status"], 16), int(fields.get("ch", 0))))
    return tracks


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    bad = 0
    for path in files:
        mine, theirs = dump_events(tool, path), mido_events(path)
        # The model puts an end of track at the time of the event before it.
        drop_eot_time = lambda ts: [[(None,) + e[1:] if e[1:] == ("meta", 0x2F) else e for e in t] for t in ts]
        mine, theirs = drop_eot_time(mine), drop_eot_time(theirs)
        same = mine == theirs
        print(f"{path}: {'same' if same else 'DIFFERENT'} ({sum(map(len, mine))} events)")
        bad += not same
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
