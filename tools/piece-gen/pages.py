#!/usr/bin/env python3
"""Pages of generated pieces, drawn by every engraver and music font at hand
and put through scanning and copying, and their recognition measured.

make: for each seed, the piece (piece_gen.py) and its truth MIDI, engraved
by LilyPond (Emmentaler at staff sizes 16, 20 and 26, each size its own
optical design), MuseScore 3 (Emmentaler, Bravura, Gonville, MuseJazz),
abcm2ps (its own font) and Verovio (Leipzig, Bravura, Petaluma, Leland),
into OUT/SET/ENGRAVER-FONT/NAME-CONDITION.tif. Conditions: 300, 150 and
600 dpi, turned by +1.5 and -1.5 degrees, specked, a grey flatbed scan
(blurred, light falling off across the page, noise, JPEG; handed over grey,
as the scanner gives it) and a photocopy (rough edges, thickened ink).
A piece one engraver draws on more than one page is left out for it (the
truth is the whole piece) and listed in OUT/SET/overflow.txt.

measure: every page recognised with the program's default options and
scored by tools/rec-quality against the generator's MIDI (its grace notes
those the piece's .json lists): pitch F1 (staff by staff), timed F1 (onsets
to a sixteenth, lined up) and heard F1 (the whole page played as the program
plays it by default, onsets absolute to a sixteenth) with where it is first
heard wrong (bar and beat, a pickup bar 1); written to OUT/SET/scores.tsv.
With --options, pages are recognised and heard with those options instead
(to show what an option such as --endings changes).
table: the means and worst page per engraver, font and condition.

usage: pages.py make OUT SET SEED... [--only ENGRAVER-FONT,...] [--conditions C,...]
       pages.py measure OUT SET BUILD/bin [--jobs N] [--options "RECOGNISE OPTIONS"]
       pages.py table OUT SET...
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rec-quality"))
import piece_gen  # noqa: E402

ENGRAVERS = ["lilypond-emmentaler20", "lilypond-emmentaler16", "lilypond-emmentaler26",
             "mscore-emmentaler", "mscore-bravura", "mscore-gonville", "mscore-musejazz",
             "abcm2ps-default", "verovio-leipzig", "verovio-bravura", "verovio-petaluma", "verovio-leland"]
CONDITIONS = ["300", "150", "600", "rot+1.5", "rot-1.5", "specks", "scan", "copy"]
MSCORE_FONTS = {"emmentaler": "Emmentaler", "bravura": "Bravura", "gonville": "Gonville", "musejazz": "MuseJazz"}
VEROVIO_FONTS = {"leipzig": "Leipzig", "bravura": "Bravura", "petaluma": "Petaluma", "leland": "Leland"}
A4_WIDTH_IN = 8.2677
# Where `npm install verovio` was run: kept out of the clone.
VEROVIO_NODE = os.environ.get(
    "VEROVIO_NODE", os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "verovio-node", "node_modules"))


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.strip()[-400:] or r.stdout.strip()[-400:]}")
    return r.stdout


def engrave(engraver, src_stem, tmp):
    """A PDF (or PostScript) of the piece as the engraver draws it, and its
    page count."""
    kind, font = engraver.split("-", 1)
    out = os.path.join(tmp, engraver)
    if kind == "lilypond":
        size = font.replace("emmentaler", "")
        inc = os.path.join(tmp, f"size{size}.ly")
        with open(inc, "w") as f:
            f.write(f"#(set-global-staff-size {size})\n")
        run(["lilypond", "--pdf", f"-dinclude-settings={inc}", "-o", out, src_stem + ".ly"], cwd=tmp)
        return out + ".pdf", pdf_pages(out + ".pdf")
    if kind == "mscore":
        plain = os.path.join(tmp, "plain.mscx")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        if not os.path.exists(plain):
            run(["mscore3", "-o", plain, src_stem + ".musicxml"], env=env)
        name = MSCORE_FONTS[font]
        text = open(plain).read().replace(
            "<Style>", f"<Style><musicalSymbolFont>{name}</musicalSymbolFont><musicalTextFont>{name} Text</musicalTextFont>", 1)
        with open(out + ".mscx", "w") as f:
            f.write(text)
        run(["mscore3", "-o", out + ".pdf", out + ".mscx"], env=env)
        return out + ".pdf", pdf_pages(out + ".pdf")
    if kind == "abcm2ps":
        run(["abcm2ps", "-q", "-O", out + ".ps", src_stem + ".abc"])
        return out + ".ps", max(1, open(out + ".ps", errors="replace").read().count("%%Page:"))
    if kind == "verovio":
        n = run(["node", os.path.join(HERE, "verovio-page.js"), src_stem + ".musicxml", VEROVIO_FONTS[font], out + ".svg"],
                env=dict(os.environ, NODE_PATH=VEROVIO_NODE))
        # 2100 px wide for 210 mm: 254 px an inch, to 72 points an inch.
        run(["rsvg-convert", "-f", "pdf", "-z", str(72 / 254), "-o", out + ".pdf", out + ".svg"])
        return out + ".pdf", int(n.strip())
    raise ValueError(engraver)


def pdf_pages(pdf):
    out = run(["gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-c", f"({pdf}) (r) file runpdfbegin pdfpagecount = quit"])
    return int(out.strip().splitlines()[-1])


def rasterise(doc, dpi, dest, device):
    """Page one of the document at dpi: pnggray (smoothed edges, as a scanner
    sees them) or tiffg4 (bilevel)."""
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"-sDEVICE={device}", f"-r{dpi}", "-dFirstPage=1",
         "-dLastPage=1", "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-dPDFFitPage", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
         f"-sOutputFile={dest}", doc])


def bilevel(src, dpi, dest, *ops):
    run(["convert", src, "-colorspace", "gray", *ops, "-threshold", "50%", "+repage", "-type", "bilevel",
         "-units", "PixelsPerInch", "-density", str(dpi), "-compress", "Group4", dest])


def condition(cond, doc, grey, dest, tmp):
    dpi = 300
    if cond.isdigit():
        rasterise(doc, int(cond), dest, "tiffg4")
    elif cond.startswith("rot"):
        bilevel(grey, dpi, dest, "-background", "white", "-rotate", cond[3:])
    elif cond == "specks":
        bilevel(grey, dpi, dest, "-seed", "11", "-attenuate", "0.1", "+noise", "Impulse")
    elif cond == "scan":
        # A grey flatbed scan: a little turned and blurred, the light falling
        # off towards one side, sensor noise, saved as JPEG once.
        jpg = os.path.join(tmp, "scan.jpg")
        run(["convert", grey, "-colorspace", "gray", "-background", "white", "-rotate", "0.4", "-blur", "0x0.8",
             "(", "+clone", "-sparse-color", "Barycentric", "0,0 gray(100%) %w,%h gray(78%)", ")",
             "-compose", "Multiply", "-composite", "-seed", "5", "-attenuate", "0.6", "+noise", "Gaussian",
             "-quality", "70", jpg])
        run(["convert", jpg, "-colorspace", "gray", "-depth", "8", "-type", "grayscale", "-units", "PixelsPerInch",
             "-density", str(dpi), "-compress", "none", dest])
    elif cond == "copy":
        # A photocopy: blurred and thresholded light, so strokes and heads
        # thicken and edges come out rough; toner specks.
        bilevel(grey, dpi, dest, "-blur", "0x1.2", "-seed", "7", "-attenuate", "0.8", "+noise", "Gaussian",
                "-level", "0%,140%", "-morphology", "Erode", "Disk:1", "-seed", "3", "-attenuate", "0.03",
                "+noise", "Impulse")
    else:
        raise ValueError(cond)


def make_one(args):
    out, setname, seed, engravers, conditions = args
    truth = os.path.join(out, setname, "truth")
    os.makedirs(truth, exist_ok=True)
    p = piece_gen.generate(seed, truth)
    stem = os.path.join(truth, p.name)
    overflow = []
    with tempfile.TemporaryDirectory() as tmp:
        for eng in engravers:
            if eng.startswith("verovio") and not os.path.isdir(os.path.join(VEROVIO_NODE, "verovio")):
                continue
            folder = os.path.join(out, setname, eng)
            os.makedirs(folder, exist_ok=True)
            try:
                doc, count = engrave(eng, stem, tmp)
                if count > 1:
                    overflow.append(f"{eng} {p.name} {count} pages")
                    continue
                grey = os.path.join(tmp, "grey300.png")
                rasterise(doc, 300, grey, "pnggray")
                for cond in conditions:
                    condition(cond, doc, grey, os.path.join(folder, f"{p.name}-{cond}.tif"), tmp)
            except RuntimeError as e:
                overflow.append(f"{eng} {p.name} failed: {str(e)[:300]}")
    return p.name, overflow


def make(argv):
    out, setname = argv[0], argv[1]
    seeds, engravers, conditions = [], list(ENGRAVERS), list(CONDITIONS)
    i = 2
    while i < len(argv):
        if argv[i] == "--only":
            engravers = argv[i + 1].split(",")
            i += 2
        elif argv[i] == "--conditions":
            conditions = argv[i + 1].split(",")
            i += 2
        else:
            seeds.append(int(argv[i]))
            i += 1
    jobs = int(os.environ.get("JOBS", "4"))
    notes = []
    with ProcessPoolExecutor(jobs) as ex:
        for name, overflow in ex.map(make_one, [(out, setname, s, engravers, conditions) for s in seeds]):
            print(f"{setname}: {name} made", flush=True)
            notes += overflow
    with open(os.path.join(out, setname, "overflow.txt"), "a") as f:
        f.write("".join(n + "\n" for n in notes))
    for n in notes:
        print("  left out:", n)
    return 0


def truth_graces(truth_mid):
    """Per staff, the (onset, midi) of the truth's grace notes, from the
    piece's .json; a .json written before it listed them is written again
    from its seed, the truth MIDI unchanged."""
    desc = json.load(open(truth_mid[:-4] + ".json"))
    if "graces" not in desc:
        with tempfile.TemporaryDirectory() as tmp:
            p = piece_gen.generate(desc["seed"], tmp)
            if open(os.path.join(tmp, p.name + ".mid"), "rb").read() != open(truth_mid, "rb").read():
                raise RuntimeError(f"{truth_mid}: made by another generator; make the set again")
            desc = json.load(open(os.path.join(tmp, p.name + ".json")))
    return [[(Fraction(on), m) for on, m in staff] for staff in desc["graces"]]


def score_one(args):
    import rec_quality
    truth_mid, page, bindir, options = args

    def reference(_source):
        printed = truth_mid[:-4] + ".printed"
        if not os.path.exists(printed):
            with open(printed, "w") as f:
                f.write("")
        return truth_mid, printed

    rec_quality.reference = reference
    try:
        # A .musicxml name: no printed signs are counted against the truth.
        pickup = json.load(open(truth_mid[:-4] + ".json"))["pickup"]
        m = rec_quality.measure(truth_mid[:-4] + ".musicxml", page, bindir, options=options, heard_options=options,
                                graces=truth_graces(truth_mid), pickup=Fraction(pickup) if pickup else None)
        return page, m["f1"], m["timed_f1"], m["heard_f1"], m["expected"], m["found"], m["heard_off"] or "", ""
    except Exception as e:  # a page that fails scores nothing
        return page, 0.0, 0.0, 0.0, 0, 0, "", str(e).replace("\t", " ").replace("\n", " ")[:200]


def measure_set(argv):
    out, setname, bindir = argv[0], argv[1], os.path.abspath(argv[2])
    jobs = int(argv[argv.index("--jobs") + 1]) if "--jobs" in argv else 4
    # Recognition options other than the defaults, heard with them too.
    options = tuple(argv[argv.index("--options") + 1].split()) if "--options" in argv else ()
    root = os.path.join(out, setname)
    tasks = []
    for page in sorted(glob.glob(os.path.join(root, "*", "*.tif"))):
        name = os.path.basename(page).split("-")[0]
        tasks.append((os.path.join(root, "truth", name + ".mid"), page, bindir, options))
    rows = []
    with ProcessPoolExecutor(jobs) as ex:
        for r in ex.map(score_one, tasks):
            rows.append(r)
    with open(os.path.join(root, "scores.tsv"), "w") as f:
        f.write("engraver\tpiece\tcondition\tpitch_f1\ttimed_f1\theard_f1\texpected\tfound\tfirst_heard_wrong\terror\n")
        for page, f1, timed, heard, exp, found, off, err in rows:
            eng = os.path.basename(os.path.dirname(page))
            name, cond = os.path.basename(page)[:-4].split("-", 1)
            f.write(f"{eng}\t{name}\t{cond}\t{f1:.4f}\t{timed:.4f}\t{heard:.4f}\t{exp}\t{found}\t{off}\t{err}\n")
    print(f"{len(rows)} pages scored into {os.path.join(root, 'scores.tsv')}")
    return 0


def table(argv):
    out, sets = argv[0], argv[1:]
    for setname in sets:
        path = os.path.join(out, setname, "scores.tsv")
        if not os.path.exists(path):
            print(f"{setname}: not measured")
            continue
        rows = [line.rstrip("\n").split("\t") for line in open(path)][1:]
        groups = {}
        for r in rows:
            groups.setdefault((r[0], r[2]), []).append(r)
        print(f"\n== {setname}: {len({r[1] for r in rows})} pieces, {len(rows)} pages "
              f"(default options, whole page, absolute onsets)")
        print(f"{'engraver-font':24} {'condition':9} {'pages':>5} {'pitch':>6} {'timed':>6} {'heard':>6} "
              f"{'worst heard':>11}  worst page")
        order = {c: i for i, c in enumerate(CONDITIONS)}
        eorder = {e: i for i, e in enumerate(ENGRAVERS)}
        for (eng, cond), rs in sorted(groups.items(), key=lambda g: (eorder.get(g[0][0], 99), order.get(g[0][1], 99))):
            n = len(rs)
            mean = [sum(float(r[k]) for r in rs) / n for k in (3, 4, 5)]
            worst = min(rs, key=lambda r: float(r[5]))
            print(f"{eng:24} {cond:9} {n:5} {mean[0]:6.3f} {mean[1]:6.3f} {mean[2]:6.3f} {float(worst[5]):11.3f}  {worst[1]}")
        by_cond = {}
        for r in rows:
            by_cond.setdefault(r[2], []).append(r)
        print("-- all engravers and fonts")
        for cond in sorted(by_cond, key=lambda c: order.get(c, 99)):
            rs = by_cond[cond]
            n = len(rs)
            mean = [sum(float(r[k]) for r in rs) / n for k in (3, 4, 5)]
            under = sum(1 for r in rs if float(r[5]) < 0.85)
            worst = min(rs, key=lambda r: float(r[5]))
            print(f"{'all':24} {cond:9} {n:5} {mean[0]:6.3f} {mean[1]:6.3f} {mean[2]:6.3f} {float(worst[5]):11.3f}  "
                  f"{worst[0]}/{worst[1]}; {under} pages heard under 0.85")
    return 0


def main(argv):
    if not argv or argv[0] not in ("make", "measure", "table"):
        print(__doc__.strip().split("usage: ")[1], file=sys.stderr)
        return 2
    return {"make": make, "measure": measure_set, "table": table}[argv[0]](argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
