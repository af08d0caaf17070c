\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rests over several measures drawn as church rests: a breve rest and a
% whole rest for three measures of 3/4, a breve rest for two of 4/4, a long
% rest and a whole rest for five, a long and a breve rest for six.
\relative c'' { \clef treble \time 3/4 \compressMMRests {
  c4 d e | R2.*3 | f2. | \time 4/4 g1 | R1*2 | e2 d | R1*5 | c1 | R1*6 | c1 \bar "|." } }
