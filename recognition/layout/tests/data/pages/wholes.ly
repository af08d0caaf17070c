\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Whole notes with marks: fermatas over and under them (one over a second,
% one under a second, two over notes on ledger lines), accents and tenutos
% above and below, and whole notes without a mark between them.
{ \clef treble \time 4/4
  c''1\fermata | e'1_\fermata | <c'' d''>1\fermata | a'1-> | \break
  f''1_> | g'1-- | d''1_- | <f' g'>1_\fermata | \break
  a''1\fermata | c'1_\fermata | b'1 | g''1 \bar "|." }
