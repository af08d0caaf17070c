\version "2.24.0"
\paper { indent = 0 ragged-last = ##t ragged-last-bottom = ##t }
\header { tagline = ##f }
% A bracketed pair whose lines fill the page's width but the last, which
% ends after one measure, far short of the margin.
m = \relative c'' { c8 d e f g4 e | d2 b4 g | a8 b c d e4 c | }
\score {
  \new StaffGroup <<
    \new Staff { \m \m \break c''4 g' e'2 \bar "|." }
    \new Staff { \clef bass \transpose c c, { \m \m } c4 g, c2 }
  >>
  \layout { }
}
