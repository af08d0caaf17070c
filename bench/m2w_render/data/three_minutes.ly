% A three-minute, three-part song for the renderer benchmark.
% Regenerate three_minutes.mid with: lilypond -s three_minutes.ly && mv three_minutes.midi three_minutes.mid
\version "2.24.0"
\score {
  <<
    \new Staff \with { midiInstrument = "acoustic grand" } \relative c'' {
      \tempo 4 = 120
      \repeat unfold 45 { c8 d e f g a b c | b a g f e d c4 | }
    }
    \new Staff \with { midiInstrument = "string ensemble 1" } \relative c' {
      \repeat unfold 45 { <c e g>1 | <b d g>1 | }
    }
    \new DrumStaff \with { midiInstrument = "drums" } \drummode {
      \repeat unfold 45 { bd4 hh sn hh | bd4 hh sn hh | }
    }
  >>
  \midi { }
}
