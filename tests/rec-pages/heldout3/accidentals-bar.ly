\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Accidentals right after the barlines, naturals cancelling them in the
% next bar, a key of one flat, a time change from 3/4 to 2/4 and back.
\relative c'' { \clef treble \key f \major \time 3/4
  f4 e d | cis2 d4 | b4 c d | fis,2 g4 | gis4 a b | c2 r4 |
  \time 2/4 ees4 d | cis4 d | b8 c d e | f4 r |
  \time 3/4 fis4 g a | bes2 a4 | gis4 a b | c2. \bar "|." }
