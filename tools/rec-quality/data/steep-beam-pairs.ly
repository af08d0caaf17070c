\version "2.24.0"
\header { title = "Steep pairs" tagline = ##f }
% Eighth pairs beamed over a fifth or more in each direction, each before
% quarters: LilyPond slants their short beams steeply, and a pair read as
% two quarters makes every later note late.
\score {
  \new Staff { \clef alto \time 2/2 \key bes \major \autoBeamOff
    a8[ d8] f4 ees4 f4 | d8[ a8] bes4 c'4 d'4 | bes8[ d8] f4 g4 a4 |
    c'8[ f8] g4 a4 bes4 | e8[ c'8] d'4 c'4 bes4 | a8[ d'8] c'4 bes4 a4 |
    g8[ d'8] c'4 bes8[ f8] g4 | d'8[ g8] a4 f8[ d'8] c'4 | bes2 r2 \bar "|."
  }
  \layout { }
  \midi { }
}
