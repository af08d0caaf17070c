\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Half notes on every line and space of the staff, stems down, then up;
% the page is printed turned.
{ \clef treble \time 4/4
  \stemDown e'2 f' | g' a' | b' c'' | d'' e'' | f'' g'' | \break
  \stemUp e'2 f' | g' a' | b' c'' | d'' e'' | f'' g'' | \break
  \stemDown g'2 e' | b' g' | d'' b' | f'' d'' | c'' a' \bar "|." }
