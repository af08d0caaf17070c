\version "2.22.0"
\header { tagline = ##f }
\paper { indent = 0 }
% A dotted quarter, beamed eighths, half notes, sixteenths and a dotted
% half, as a grey flatbed scan: engraved at 300 dpi, cropped with a 40-pixel
% margin, turned 0.35 degrees, blurred (sigma 1), ink raised to 7% grey,
% lit from 94% at the left to 60% at the right, Gaussian noise
% (attenuate 0.35, seed 5), saved as JPEG at quality 75 and then as an
% 8-bit grey TIFF (make-pages.sh's scan step).
\relative c'' {
  \time 4/4
  c4. d8 e8 f g a | b,2 g4 r |
  c16 d e f g8 e c2 | g2. r4 |
}
