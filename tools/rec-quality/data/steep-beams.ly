\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Two notes a sixth or more apart under one short beam, set close: the
% beam runs steeply from stem to stem, up and down, over a staff line or
% between two.
\layout { \context { \Score \override SpacingSpanner.spacing-increment = #1.0
                              \override SpacingSpanner.shortest-duration-space = #1.2 } }
\score {
  <<
    \new Staff { \clef alto \time 2/2 \autoBeamOff
      a8[ d8] f4 ees4 f4 | d8[ a8 bes8 d'8] g2 | c'8[ f8] r4 e8[ c'8] d4 | g1 | }
    \new Staff { \clef bass \time 2/2 \autoBeamOff
      d8.[ a16] b,4 g,8[ e8] c4 | a,8[ f8] e8[ g,8] c2 | b,16[ g16] c4. f,8[ d8] a,4 | c1 | }
  >>
  \layout { }
}
