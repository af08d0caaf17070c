\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Chords right after the key signature at the start of each line, their
% heads beside the key's sharps and flats: no accidental is read there.
\relative c'' { \clef treble \key g \major \time 4/4
  <a c e>2 <b d g> | <g b d>1 | \break
  <a c e>2 <b c e g> | <c e g>1 | \break
  \key d \major <a d fis>2 <b d fis> | <a cis e>1 | \break
  <b d fis>2 <cis e a> | <d fis a>1 | \break
  \key f \major <a c f>2 <bes d f> | <a c e>1 \bar "|." }
