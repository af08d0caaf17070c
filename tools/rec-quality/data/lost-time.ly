\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A waltz tune in 3/4 printed without its time signature: read as common
% time, every measure after the first is heard a beat late.
\relative c'' { \clef treble \time 3/4 \omit Staff.TimeSignature
  c4 e g | f d b | c e g | a2 g4 | f4 a f | e g e | d f b, | c2. \bar "|." }
