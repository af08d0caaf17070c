\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Church rests of four and two measures between notes, for a photocopy.
\compressMMRests \relative c'' { \clef treble \numericTimeSignature \time 4/4
  c4 d e f | R1*4 | g8 r a r b[ r c] r | R1*2 | e4 d c b |
  \time 3/4 R2.*2 | c2. \bar "|." }
