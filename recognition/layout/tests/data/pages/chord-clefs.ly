\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Half-note chords with seconds high on the stave, their stems down,
% beside real clef changes inside the measures.
\relative c'' { \clef treble \key g \major \time 4/4
  <a c e>2 <b c e g> | <g b d>2 <a b d fis> | c,4 \clef bass a, f d | <c e g>2 \clef treble <b'' c e g> |
  <c e g>2 <d e g b> | <a c e>2 <b c e g> | d4 \clef bass b, g \clef treble b'' | <g b d>1 \bar "|." }
