\version "2.24.0"
% Hairline staff lines on a small page; only its page turned by -1.2
% degrees is kept: too few lines cross the middle band to build a stave.
\paper { #(set-paper-size "a6") indent = 0 line-width = 90\mm }
\header { tagline = ##f }
\new Staff \with { \override StaffSymbol.thickness = #0.5 } \relative c'' { \time 4/4 c4 d e f | g2 g | a4 f c a | g1 \break
  e4 f g a | b2 c | d4 b g e | c1 \break
  c4 e g c | a2 f | d4 e f g | c,1 \bar "|." }
