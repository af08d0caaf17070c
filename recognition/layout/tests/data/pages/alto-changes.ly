\version "2.24.0"
\header { tagline = ##f }
% Clef changes inside a line: treble to alto and back before measures in
% the middle of each system, the small alto clef just before the barline.
{ \time 4/4
  \clef treble e''4 d'' c'' b' | a'2 g' | \clef alto c'4 d' e' f' | g'2 a' | \clef treble c''4 d'' e'' f'' | \break
  g'2 a' | \clef alto e'4 f' g' a' | b'1 | c'4 e' g' b' | \clef treble d''1 \bar "|." }
