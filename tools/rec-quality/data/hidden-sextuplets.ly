\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Sextuplets of sixteenths printed with their 3 but no bracket, each in a
% measure beside six plain sixteenths beamed together: read as plain
% sixteenths, either group could make the measure half a beat too long.
{ \clef treble \time 3/4 \omit TupletBracket
  \tuplet 3/2 { c''16[ d'' e'' f'' g'' a''] } b''16[ a'' g'' f'' e'' d''] c''8 |
  e''8 g''16[ f'' e'' d'' c'' b'] \tuplet 3/2 { a'16[ b' c'' d'' e'' f''] } |
  \tuplet 3/2 { g''16[ f'' e'' d'' c'' b'] } a'16[ b' c'' d'' e'' f''] g''8 |
  f''8 d''16[ e'' f'' g'' a'' g''] \tuplet 3/2 { f''16[ e'' d'' c'' b' a'] } |
  g'2. \bar "|." }
