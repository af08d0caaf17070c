\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Bars made whole by rests: 5/4 with quarter and half rests, whole-bar
% rests in 3/4 and 6/8, a rest over three bars, dotted rests in 6/8.
\relative c'' { \clef treble \time 5/4
  c4 r d2 e4 | r2 f4 g r | R4*5 | e2. r2 |
  \time 3/4 g4 f e | R2. | d2 r4 | \compressMMRests { R2.*3 } |
  \time 6/8 c4. r4. | d8 e f g4 r8 | R2. | e4 r8 r4. | c2. \bar "|." }
