\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 3/4
  \repeat unfold 3 { c4 e g | a2. | } \bar ".|:" \break
  \repeat unfold 2 { b4 a g | f2 e4 | } \bar ":|." \repeat unfold 2 { d4 e f | } \break
  \repeat unfold 3 { g2 e4 | } \bar "||" \repeat unfold 3 { c4 c c | } \bar "|."
}
