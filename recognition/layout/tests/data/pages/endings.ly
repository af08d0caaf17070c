\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% First and second endings, one pair inside a line and one across the
% line's end.
\relative c'' { \clef treble \time 4/4
  \repeat volta 2 { c4 d e f | g a b c | }
  \alternative { { c4 b a g | } { b4 a g f | } }
  e1 | \break
  \repeat volta 2 { d4 e f g | a2 g | }
  \alternative { { f4 e d c | } { e4 d c d | } }
  c1 \bar "|." }
