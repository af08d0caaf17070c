\version "2.24.0"
\paper { indent = 0 line-width = 120\mm }
\header { tagline = ##f }
% A lead sheet: chord symbols over the tune, endings of one bar under
% them, the second one at a line's end.
\relative c'' { \clef treble \time 3/4 \key g \major
  \repeat volta 2 { g4^"G" a b | c2^"C" a4 | b4^"G" a g | }
  \alternative { { d2.^"D7" | } { g,2.^"G" \break | } }
  b4^"Em" c d | e2^"C" d4 | \repeat volta 2 { c4^"Am" b a | } \alternative { { g2^"G" a4^"D7" | } { g2.^"G" | } }
  \bar "|." }
