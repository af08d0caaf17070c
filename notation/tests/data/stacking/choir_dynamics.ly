\version "2.24.0"
\paper { indent = 0 ragged-right = ##f system-system-spacing.basic-distance = #10 }
\header { tagline = ##f }
\layout { \context { \Staff \override VerticalAxisGroup.staff-staff-spacing = #'((basic-distance . 7) (minimum-distance . 6) (padding . 0.5)) } }
sop = \relative c'' { \dynamicUp c4\p d e f | g2\mf e | f4\f e d c | b1\mp | c4\p d e a | g2\f e | d4\mf c b d | c1\pp \break
                      c4\p b c d | e2\mf c | d4\f c b c | d1\mp | e4\p d c b | c2\f e | d4\mf c b d | c1\pp \bar "|." }
alto = \relative c'' { \dynamicUp e4\p f g a | b2\mf g | a4\f g f e | f1\mp | g4\p a b c | b2\f g | f4\mf e d f | e1\pp
                       a4\p g a b | c2\mf a | b4\f a g a | b1\mp | c4\p b a g | a2\f c | b4\mf a g b | a1\pp }
ten = \relative c' { \clef "treble_8" \dynamicUp g'4\p a b c | d2\mf b | c4\f b a g | a1\mp | b4\p c d e | d2\f b | a4\mf g f a | g1\pp
                     c4\p b c d | e2\mf c | d4\f c b c | d1\mp | e4\p d c b | c2\f e | d4\mf c b d | c1\pp }
bas = \relative c' { \clef bass \dynamicUp c4\p d e f | g2\mf e | f4\f e d c | d1\mp | e4\p f g a | g2\f e | d4\mf c b d | c1\pp
                     e4\p d e f | g2\mf e | f4\f e d e | f1\mp | g4\p f e d | e2\f g | f4\mf e d f | e1\pp }
\score {
  \new ChoirStaff << \new Staff \sop \new Staff \alto \new Staff \ten \new Staff \bas >>
  \layout { }
}
