\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Quarter triplets numbered without a bracket in the upper voice of a
% stave, over quarters and halves of a lower voice that fall between them.
\layout { \context { \Voice \omit TupletBracket } }
\new Staff << \new Voice { \voiceOne \clef alto \time 2/2 \autoBeamOff
    g'4 d'4 c'4 e'4 | \tuplet 3/2 { a'4 g'4 a'4 } \tuplet 3/2 { f'4 g'4 g'4 } |
    \tuplet 3/2 { a'4 g'4 f'4 } b'2 | \tuplet 3/2 { g'4 a'4 b'4 } \tuplet 3/2 { a'4 g'4 f'4 } | g'1 \bar "|." }
  \new Voice { \voiceTwo \autoBeamOff
    b2 c'4 b4 | c'4 b4 f2 | d'4 c'4 d'2 | e'4 d'4 c'4 d'4 | b1 } >>
