\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Notes at the top and bottom of the stave beside notes on ledger lines,
% close together: some with a tenuto of their own, most without, where a
% neighbour's ledger line stands at a tenuto's height beside them.
\layout { \context { \Score \override SpacingSpanner.spacing-increment = #0.6 } }
{ \clef treble \time 4/4
  g''16 a'' g'' b'' f'' c''' g'' a'' g''-- a'' g''-- b'' f''-- c''' g''-- a'' |
  \stemDown g''16 a'' g'' b'' \stemNeutral f''8 a'' g''16-- b'' g''-- a'' f''8-- c''' |
  d'16 c' e' c' d' b d' c' d'-- c' e'-- c' d'-- b d'-- c' | \break
  g''8 a'' g'' b'' g''-- a'' g''-- c''' | d'8 c' e' c' d'-- c' e'-- b |
  \stemUp d'16 c' d' a \stemNeutral e'8 c' d'16-- c' d'-- b e'8-- c' | \bar "|." }
