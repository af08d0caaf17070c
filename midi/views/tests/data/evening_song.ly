\version "2.24.0"
% A short song in three parts for the MIDI views' tests: a sung melody with
% its words, a piano right hand in chords and a walking bass.

\header { title = "Evening Song" tagline = ##f }

global = { \key g \major \time 4/4 \tempo 4 = 96 }

melody = \relative c'' {
  \global
  d4 b8 c d4 g, | a4 b8 a g2 |
  e'4 d8 c b4 a | b2. r4 |
  c4 a8 b c4 e, | d4 fis8 a g2 |
  b4 a8 g fis4 e8 fis | g1 \bar "|."
}

words = \lyricmode {
  % A word's last syllable carries the space that karaoke players show.
  Qui -- "et " "falls " "the " eve -- "ning, "
  "lamps " a -- "glow " "in " ev -- "ery " "pane, "
  "stars " a -- "bove " "the " val -- "ley, "
  "home " "we " wan -- "der " "once " a -- "gain. "
}

rightHand = \relative c' {
  \global
  <b d g>2 <b d g> | <c e a>2 <b d g> |
  <c e g>2 <c e g> | <b d g>2 <d fis a> |
  <c e a>2 <c e g> | <a d fis>2 <b d g> |
  <b d g>2 <a c fis> | <b d g>1 |
}

bassLine = \relative c {
  \global
  g4 b d b | a4 c g b |
  c4 e c a | g4 d' b d |
  a4 c e c | d4 c b a |
  g4 e d d | g,1 |
}

\score {
  <<
    \new Staff \with { midiInstrument = "flute" } { \new Voice = "tune" \melody }
    \new Lyrics \lyricsto "tune" \words
    \new Staff \with { midiInstrument = "acoustic grand" } \rightHand
    \new Staff \with { midiInstrument = "acoustic bass" } { \clef bass \bassLine }
  >>
  \layout { }
  \midi { }
}
