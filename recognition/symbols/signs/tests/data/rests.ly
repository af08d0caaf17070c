\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  r1 | r2 r2 | r4 r4 r4 r4 | r8 r8 r4 r2 | \break
  r16 r16 r8 r4 r2 | r32 r32 r16 r8 r4 r2 | r1 | r2 r4 r4 | \bar "|."
}
