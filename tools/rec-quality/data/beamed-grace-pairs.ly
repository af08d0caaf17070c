\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Beamed pairs of grace sixteenths before eighths, stepping up the stave.
% The music of beamed-grace-pairs-drawn.musicxml, whose page is drawn from
% that file: this source's MIDI plays the grace notes short, as grace notes.
\score {
  \new Staff { \clef treble \time 2/4
    \grace { f'16[ e'16] } d'8 \grace { g'16[ f'16] } e'8 g'4 |
    \grace { a'16[ g'16] } f'8 \grace { b'16[ a'16] } g'8 g'4 |
    \grace { c''16[ b'16] } a'8 \grace { d''16[ c''16] } b'8 g'4 |
    \grace { e''16[ d''16] } c''8 \grace { f''16[ e''16] } d''8 g'4 |
    \grace { g''16[ f''16] } e''8 \grace { a''16[ g''16] } f''8 g'4 |
    \grace { b''16[ a''16] } g''8 \grace { c'''16[ b''16] } a''8 g'4 }
  \layout { }
}
