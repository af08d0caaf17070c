\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c4\< d e f | g1\! | g4\> f e d | c1\! | \break
  e4 f\< g a | b2 c\! | c4\> b a g | f2 e\! | \bar "|."
}
