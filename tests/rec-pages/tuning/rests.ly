\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Multi-measure rests, rests inside beamed passages and whole-bar rests
% in three and six.
\compressMMRests \relative c'' { \clef treble \time 4/4
  c4 d e f | R1*4 | g8 r a r b[ r c] r | r8 c16 b a8 g r2 |
  \time 3/4 R2. | e4 d c | R2.*2 | \time 6/8 c8 d e f r f | R2. | e4. r4. \bar "|." }
