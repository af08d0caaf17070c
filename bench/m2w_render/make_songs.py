#!/usr/bin/env python3
"""Writes the two songs the m2w timings use, made up here from fixed seeds:
a four-voice fugue of 85 seconds and a three-minute band song.
usage: make_songs.py OUT_DIR"""
import random
import struct
import sys

TICKS = 480  # per quarter note


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in any order; note-offs sort before note-ons."""
    events.sort(key=lambda e: (e[0], 0 if (e[1][0] & 0xF0) in (0x80, 0xB0, 0xC0) else 1))
    body, now = bytearray(), 0
    for tick, data in events:
        body += var_len(tick - now) + data
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(tracks):
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS) + b"".join(tracks)


def tempo_track(bpm):
    us = round(60_000_000 / bpm)
    return track([(0, b"\xff\x51\x03" + us.to_bytes(3, "big")), (0, b"\xff\x58\x04\x04\x02\x18\x08")])


def note(events, ch, tick, length, key, vel):
    events.append((tick, bytes([0x90 | ch, key, vel])))
    events.append((tick + length, bytes([0x80 | ch, key, 0])))


SCALE = [0, 2, 3, 5, 7, 8, 11]  # harmonic minor


def fugue():
    """Four voices entering in turn with a subject and answering it in
    running eighths and sixteenths, 72 bpm, about 85 seconds."""
    rng = random.Random(1685)
    bpm, bars = 72, 25  # 25 bars of 4/4 at 72 bpm: 83 s, plus the last chord's ring
    subject = [0, 4, 3, 2, 1, 2, 0, -1, 0, 2, 4, 7, 6, 4, 5, 4]  # scale steps, sixteenths and eighths
    lengths = [2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 2, 2, 1, 1, 2]  # in sixteenths: one bar
    programs = [19, 19, 19, 19]  # church organ: voices that sustain
    bases = [74, 67, 60, 48]
    tracks = [tempo_track(bpm)]
    sixteenth = TICKS // 4
    for v in range(4):
        events = [(0, bytes([0xC0 | v, programs[v]])), (0, bytes([0xB0 | v, 7, 96])),
                  (0, bytes([0xB0 | v, 10, [40, 56, 72, 88][v]]))]
        start_bar = v * 2
        for bar in range(start_bar, bars - 1):
            shift = rng.choice([0, 0, 2, 4, -3]) if bar > start_bar else 0
            tick = bar * 16 * sixteenth
            for step, length in zip(subject, lengths):
                if bar > start_bar and rng.random() < 0.3:
                    step += rng.choice([-1, 1])
                s = step + shift
                key = bases[v] + 12 * (s // 7) + SCALE[s % 7]
                note(events, v, tick, length * sixteenth - 10, key, 70 + rng.randrange(30))
                tick += length * sixteenth
        final = (bars - 1) * 16 * sixteenth
        note(events, v, final, 16 * sixteenth, bases[v] + (0 if v % 2 == 0 else 7), 90)
        tracks.append(track(events))
    return smf(tracks)


def song():
    """Drums, bass, piano chords, strings, a lead and a counter-line: 120 bpm,
    90 bars, three minutes."""
    rng = random.Random(1969)
    bpm, bars = 120, 90
    bar_ticks = 4 * TICKS
    chords = [[57, 60, 64], [53, 57, 60], [48, 52, 55], [55, 59, 62]]  # Am F C G
    tracks = [tempo_track(bpm)]
    drums, bass, piano, strings, lead, counter = ([] for _ in range(6))
    for e, ch, prog in ((bass, 1, 33), (piano, 2, 0), (strings, 3, 48), (lead, 4, 80), (counter, 5, 73)):
        e.append((0, bytes([0xC0 | ch, prog])))
    for bar in range(bars):
        t0 = bar * bar_ticks
        chord = chords[bar % 4]
        for beat in range(8):  # eighths
            t = t0 + beat * TICKS // 2
            note(drums, 9, t, 60, 42, 60 + rng.randrange(30))
            if beat % 4 == 0:
                note(drums, 9, t, 100, 36, 110)
            if beat % 4 == 2:
                note(drums, 9, t, 100, 38, 100)
            note(bass, 1, t, TICKS // 2 - 20, chord[0] - 24 + (7 if beat % 4 == 3 else 0), 96)
        for beat in range(4):
            for k in chord:
                note(piano, 2, t0 + beat * TICKS, TICKS - 30, k + 12, 70)
        for k in chord:
            note(strings, 3, t0, bar_ticks - 20, k, 64)
        if bar % 16 < 12:
            t = t0
            while t < t0 + bar_ticks:
                length = rng.choice([TICKS // 2, TICKS // 2, TICKS, TICKS // 4])
                key = 72 + rng.choice([0, 2, 3, 5, 7, 8, 10, 12]) + (chord[0] - 57)
                note(lead, 4, t, length - 20, key, 90)
                t += length
        else:
            for beat in range(4):
                note(counter, 5, t0 + beat * TICKS, TICKS - 40, chord[beat % 3] + 24, 80)
    last = bars * bar_ticks
    note(strings, 3, last, 2 * TICKS, 57, 70)
    for e in (drums, bass, piano, strings, lead, counter):
        tracks.append(track(e))
    return smf(tracks)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(f"{out}/fugue.mid", "wb") as f:
        f.write(fugue())
    with open(f"{out}/song.mid", "wb") as f:
        f.write(song())
