% A beam of the lower staff rising into the gap, at 600 dpi about as thick
% as half a space: its columns cross the gap level on and off, in short runs.
\version "2.24.0"
\header { tagline = ##f }
upper = \relative c'' { \clef treble \key f \major \time 4/4
  \repeat unfold 4 { f4 a8 g f4 c | bes'4. a8 g4 e | f8 g a bes c4 a | g2 c, | d4 f e g | f2. r4 | } \bar "|." }
lower = \relative c { \clef bass \key f \major \time 4/4
  \repeat unfold 4 { f,8 c' a' c, f, c' a' c, | g d' bes' d, c, c' g' c, | f,4 a c f | c2 c, | bes'4 d c c, | f2. r4 | } }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
