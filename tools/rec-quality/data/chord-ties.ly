\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Ties on both notes of chords holding a second, whose outer tie stands
% over (under) the heads; a tie lifted off its heads by a staff line; a
% slur between two notes of one pitch beside them.
{ \clef treble \time 4/4
  <e' f'>2~ <e' f'> | <f'' g''>2~ <f'' g''> | <c' d'>2~ <c' d'> | c''2~ c'' | \break
  <g' a'>2~ <g' a'> | c''4( c'') b' a' | <d'' e''>2~ <d'' e''> | c''1 \bar "|." }
